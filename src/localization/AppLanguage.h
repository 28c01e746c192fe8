#pragma once
// The interface languages. Simplified Chinese is the source language: its texts are the lookup keys.

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

// `automatic` follows the system (code "auto"); the other eight are concrete languages.
enum class AppLanguage { automatic, en, zhHans, ja, ko, de, fr, es, pt };

// Menu order.
inline constexpr std::array<AppLanguage, 9> allAppLanguages{
    AppLanguage::automatic, AppLanguage::en, AppLanguage::zhHans, AppLanguage::ja, AppLanguage::ko,
    AppLanguage::de,        AppLanguage::fr, AppLanguage::es,     AppLanguage::pt};

// The code: "auto", "en", "zh-Hans", "ja", "ko", "de", "fr", "es", "pt". Also the language's id.
QString rawValue(AppLanguage language);
// Exact, case-sensitive match of a code; anything else is no language.
std::optional<AppLanguage> fromRawAppLanguage(const QString& code);
// Each concrete language named in itself; `automatic` is looked up in the language in effect.
QString nativeName(AppLanguage language);
// The HTML "lang" attribute of documents written in the language.
QString htmlLang(AppLanguage language);

// A concrete language (never `automatic`) for the system's preferred language tags, most preferred
// first. Traditional Chinese stops the search with English.
AppLanguage resolveAppLanguage(const QStringList& preferredLanguages);

inline size_t qHash(AppLanguage language, size_t seed = 0) noexcept { return qHash(rawValue(language), seed); }

template <>
struct std::hash<AppLanguage> {
    size_t operator()(AppLanguage language) const noexcept { return qHash(language); }
};
