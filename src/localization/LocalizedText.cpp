/*
 * Resolves language-independent texts into strings and hashes them. A LocalizedText picks its path
 * by the form it holds: keys and plurals go through L and LN, which look up an entry in the shared
 * L10n and hand it to formatLocalized, while joined texts resolve part by part. An argument may
 * itself hold a LocalizedText, so resolving and hashing both recurse through the nesting. Nothing
 * resolved is kept here, so each call asks the engine again.
 */
#include "localization/LocalizedText.h"

#include "localization/ByteText.h"
#include "localization/L10n.h"
#include "localization/LocalizedFormat.h"
#include "localization/PluralRule.h"

namespace {

std::vector<LocalizedArg::FormatValue> formatValues(const std::vector<LocalizedArg>& args) {
    std::vector<LocalizedArg::FormatValue> values;
    values.reserve(args.size());
    for (const auto& arg : args) values.push_back(arg.formatValue());
    return values;
}

QString formatWithValues(const QString& text, const std::vector<LocalizedArg::FormatValue>& values) {
    return localization::formatLocalized(text, values, L10n::shared().locale());
}

// The general form is fetched first and serves as the fallback; the count only chooses between the
// two entries.
QString pluralWithValues(const QString& key, int64_t count, const std::vector<LocalizedArg::FormatValue>& values) {
    L10n& l10n = L10n::shared();
    QString text = l10n.localized(key);
    if (PluralRule::isOne(count, l10n.effective())) {
        const QString oneKey = key + QStringLiteral("#one");
        QString one = l10n.localized(oneKey);
        // Getting the key itself back is taken to mean there is no such entry. With "files" and a
        // count of 1 in English, "files#one" is tried, and the text of "files" stays if that
        // lookup yields "files#one" again.
        if (one != oneKey) text = std::move(one);
    }
    return formatWithValues(text, values);
}

// Each hash seeds the next, so the order of the arguments counts; an empty list returns the seed
// unchanged.
size_t hashArgs(const std::vector<LocalizedArg>& args, size_t seed) {
    for (const auto& arg : args) seed = qHash(arg, seed);
    return seed;
}

}  // namespace

namespace PluralRule {

// Compares exact values, so -1 takes the general form in every language, and 0 is singular in
// French and Portuguese alone.
bool isOne(int64_t count, AppLanguage language) {
    switch (language) {
    case AppLanguage::en:
    case AppLanguage::de:
    case AppLanguage::es: return count == 1;
    case AppLanguage::fr:
    case AppLanguage::pt: return count == 0 || count == 1;
    case AppLanguage::zhHans:
    case AppLanguage::ja:
    case AppLanguage::ko:
    case AppLanguage::automatic: return false;
    }
    return false;
}

}  // namespace PluralRule

LocalizedArg::FormatValue LocalizedArg::formatValue() const {
    struct Visitor {
        FormatValue operator()(const QString& s) const { return s; }
        // QString::number ignores the locale, so 1234567 arrives as "1234567", without group
        // separators.
        FormatValue operator()(int64_t v) const { return QString::number(v); }
        FormatValue operator()(double v) const { return v; }
        FormatValue operator()(const Bytes& b) const { return localization::formatByteCount(b.value); }
        FormatValue operator()(const std::shared_ptr<const LocalizedText>& t) const {
            // A null pointer becomes an empty text, so the arguments after it keep their
            // positions.
            return t ? t->resolved() : QString();
        }
    };
    return std::visit(Visitor{}, value_);
}

QString LocalizedText::resolved() const {
    struct Visitor {
        QString operator()(const Key& k) const {
            // Without arguments the formatter is bypassed and "%%" stays as two characters; a
            // Plural is formatted even then.
            if (k.args.empty()) return L(k.key);
            return L(k.key, k.args);
        }
        QString operator()(const Plural& p) const { return LN(p.key, p.count, p.args); }
        QString operator()(const Verbatim& v) const { return v.text; }
        QString operator()(const Joined& j) const {
            QString out;
            for (size_t i = 0; i < j.parts.size(); ++i) {
                // Separators go between parts even if a part resolves to nothing; no parts give an
                // empty text.
                if (i > 0) out += j.separator;
                out += j.parts[i].resolved();
            }
            return out;
        }
    };
    return std::visit(Visitor{}, form_);
}

QString L(const QString& key) { return L10n::shared().localized(key); }

QString L(const QString& key, const std::vector<LocalizedArg>& args) {
    // Nested texts resolve before the outer lookup, all in this thread's context.
    const auto values = formatValues(args);
    return formatWithValues(L10n::shared().localized(key), values);
}

// The count is not added to the arguments: an entry that shows the number needs it in `args` as
// well.
QString LN(const QString& key, int64_t count, const std::vector<LocalizedArg>& args) {
    return pluralWithValues(key, count, formatValues(args));
}

size_t qHash(const LocalizedArg& arg, size_t seed) noexcept {
    // The kind goes into the hash because equality compares it too: integer 5 and real 5.0 are
    // different arguments.
    seed = qHashMulti(seed, arg.value().index());
    struct Visitor {
        size_t seed;
        size_t operator()(const QString& s) const { return qHash(s, seed); }
        size_t operator()(int64_t v) const { return qHash(v, seed); }
        // 0.0 and -0.0 are equal, so they must hash alike.
        size_t operator()(double v) const { return qHash(v == 0.0 ? 0.0 : v, seed); }
        size_t operator()(const LocalizedArg::Bytes& b) const { return qHash(b.value, seed); }
        // Hashes the text pointed to, not the pointer, since separate copies with equal content
        // compare equal.
        size_t operator()(const std::shared_ptr<const LocalizedText>& t) const { return t ? qHash(*t, seed) : seed; }
    };
    return std::visit(Visitor{seed}, arg.value());
}

size_t qHash(const LocalizedText& text, size_t seed) noexcept {
    seed = qHashMulti(seed, text.form().index());
    struct Visitor {
        size_t seed;
        size_t operator()(const LocalizedText::Key& k) const { return hashArgs(k.args, qHash(k.key, seed)); }
        size_t operator()(const LocalizedText::Plural& p) const {
            return hashArgs(p.args, qHashMulti(seed, p.key, p.count));
        }
        size_t operator()(const LocalizedText::Verbatim& v) const { return qHash(v.text, seed); }
        size_t operator()(const LocalizedText::Joined& j) const {
            size_t h = qHash(j.separator, seed);
            for (const auto& part : j.parts) h = qHash(part, h);
            return h;
        }
    };
    return std::visit(Visitor{seed}, text.form());
}
