/*
 * Maps each language to its code, its own name and its HTML tag through one table, and picks a
 * concrete language from a list of system tags. Lookups by enumerator go through row(); only the
 * name of `automatic` comes from L10n::shared() instead.
 */
#include "localization/AppLanguage.h"

#include "localization/L10n.h"

namespace {

struct LanguageRow {
    AppLanguage language;
    const char* code;
    const char* nativeName;
    const char* htmlLang;
};

// `automatic` must stay first, since row() falls back to kRows[0]. L10n stores these codes as the
// user's choice and builds resource paths from them, so they cannot change freely.
constexpr std::array<LanguageRow, 9> kRows{{
    {AppLanguage::automatic, "auto", "", "en"},
    {AppLanguage::en, "en", "English", "en"},
    {AppLanguage::zhHans, "zh-Hans", "中文（简体）", "zh-CN"},
    {AppLanguage::ja, "ja", "日本語", "ja"},
    {AppLanguage::ko, "ko", "한국어", "ko"},
    {AppLanguage::de, "de", "Deutsch", "de"},
    {AppLanguage::fr, "fr", "Français", "fr"},
    {AppLanguage::es, "es", "Español", "es"},
    {AppLanguage::pt, "pt", "Português", "pt"},
}};

const LanguageRow& row(AppLanguage language) {
    for (const auto& r : kRows) {
        if (r.language == language) return r;
    }
    return kRows[0];
}

}  // namespace

QString rawValue(AppLanguage language) { return QString::fromLatin1(row(language).code); }

std::optional<AppLanguage> fromRawAppLanguage(const QString& code) {
    for (const auto& r : kRows) {
        if (code == QLatin1String(r.code)) return r.language;
    }
    return std::nullopt;
}

QString nativeName(AppLanguage language) {
    if (language == AppLanguage::automatic) return L10n::shared().localized(QStringLiteral("跟随系统（自动）"));
    // The names hold characters beyond ASCII, so they are read as UTF-8, unlike the codes.
    return QString::fromUtf8(row(language).nativeName);
}

QString htmlLang(AppLanguage language) { return QString::fromLatin1(row(language).htmlLang); }

AppLanguage resolveAppLanguage(const QStringList& preferredLanguages) {
    static const std::array<std::pair<const char*, AppLanguage>, 7> kPrefixes{{
        {"pt", AppLanguage::pt},
        {"ja", AppLanguage::ja},
        {"ko", AppLanguage::ko},
        {"de", AppLanguage::de},
        {"fr", AppLanguage::fr},
        {"es", AppLanguage::es},
        {"en", AppLanguage::en},
    }};
    for (const QString& original : preferredLanguages) {
        const QString tag = original.toLower();
        // Script tags match by prefix, so "zh-Hans-CN" counts; region tags must match whole.
        // Chinese tags that neither line accepts are passed over for the next preference.
        if (tag == u"zh" || tag.startsWith(u"zh-hans") || tag == u"zh-cn" || tag == u"zh-sg") return AppLanguage::zhHans;
        if (tag.startsWith(u"zh-hant") || tag == u"zh-tw" || tag == u"zh-hk" || tag == u"zh-mo") return AppLanguage::en;
        for (const auto& [code, language] : kPrefixes) {
            const QLatin1String prefix(code);
            // The hyphen test keeps longer codes apart: "pt-br" is taken as "pt", but "kok" is not
            // taken as "ko".
            if (tag == prefix || (tag.startsWith(prefix) && tag.mid(prefix.size(), 1) == u"-")) return language;
        }
    }
    return AppLanguage::en;
}
