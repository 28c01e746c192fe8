#pragma once
// A text not yet in any language: resolved against the language in effect only when shown or written.

#include <QHashFunctions>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class LocalizedText;

// One argument for a placeholder.
class LocalizedArg {
public:
    struct Bytes {
        uint64_t value = 0;
        bool operator==(const Bytes&) const = default;
    };
    using Value = std::variant<QString, int64_t, double, Bytes, std::shared_ptr<const LocalizedText>>;
    // What the formatter receives: integers, byte counts and nested texts arrive as texts; only
    // doubles stay numbers.
    using FormatValue = std::variant<QString, double>;

    static LocalizedArg string(QString s) { return LocalizedArg(Value(std::move(s))); }
    static LocalizedArg integer(int64_t v) { return LocalizedArg(Value(v)); }
    static LocalizedArg real(double v) { return LocalizedArg(Value(v)); }
    static LocalizedArg bytes(uint64_t v) { return LocalizedArg(Value(Bytes{v})); }
    static LocalizedArg text(LocalizedText t);

    const Value& value() const { return value_; }
    // Nested texts resolve in the language context of the calling thread.
    FormatValue formatValue() const;

    bool operator==(const LocalizedArg& other) const;

private:
    explicit LocalizedArg(Value v) : value_(std::move(v)) {}
    Value value_;
};

class LocalizedText {
public:
    struct Key {
        QString key;
        std::vector<LocalizedArg> args;
        bool operator==(const Key&) const = default;
    };
    struct Plural {
        QString key;
        int64_t count = 0;
        std::vector<LocalizedArg> args;
        bool operator==(const Plural&) const = default;
    };
    struct Verbatim {
        QString text;
        bool operator==(const Verbatim&) const = default;
    };
    struct Joined {
        std::vector<LocalizedText> parts;
        QString separator;
        bool operator==(const Joined&) const = default;
    };
    using Form = std::variant<Key, Plural, Verbatim, Joined>;

    LocalizedText() : form_(Verbatim{}) {}
    static LocalizedText key(QString key, std::vector<LocalizedArg> args = {}) {
        return LocalizedText(Key{std::move(key), std::move(args)});
    }
    static LocalizedText plural(QString key, int64_t count, std::vector<LocalizedArg> args = {}) {
        return LocalizedText(Plural{std::move(key), count, std::move(args)});
    }
    static LocalizedText verbatim(QString text) { return LocalizedText(Verbatim{std::move(text)}); }
    static LocalizedText joined(std::vector<LocalizedText> parts, QString separator) {
        return LocalizedText(Joined{std::move(parts), std::move(separator)});
    }

    const Form& form() const { return form_; }
    // The finished text in the language in effect on the calling thread.
    QString resolved() const;

    bool operator==(const LocalizedText& other) const { return form_ == other.form_; }
    friend LocalizedText operator+(const LocalizedText& a, const LocalizedText& b) {
        return joined({a, b}, QString());
    }

private:
    explicit LocalizedText(Form f) : form_(std::move(f)) {}
    Form form_;
};

inline LocalizedArg LocalizedArg::text(LocalizedText t) {
    return LocalizedArg(Value(std::make_shared<const LocalizedText>(std::move(t))));
}

inline bool LocalizedArg::operator==(const LocalizedArg& other) const {
    if (value_.index() != other.value_.index()) return false;
    if (const auto* nested = std::get_if<std::shared_ptr<const LocalizedText>>(&value_)) {
        // Nested texts compare by value, not by which copy they point to.
        const auto& theirs = std::get<std::shared_ptr<const LocalizedText>>(other.value_);
        if (*nested == theirs) return true;
        if (!*nested || !theirs) return false;
        return **nested == *theirs;
    }
    return value_ == other.value_;
}

// Hashes agree with ==: equal values (0.0 and -0.0 included) hash alike.
size_t qHash(const LocalizedArg& arg, size_t seed = 0) noexcept;
size_t qHash(const LocalizedText& text, size_t seed = 0) noexcept;

template <>
struct std::hash<LocalizedArg> {
    size_t operator()(const LocalizedArg& arg) const noexcept { return qHash(arg); }
};
template <>
struct std::hash<LocalizedText> {
    size_t operator()(const LocalizedText& text) const noexcept { return qHash(text); }
};

// Plain key lookup, unformatted.
QString L(const QString& key);
// Key lookup, then formatted with the arguments in the locale of the language in effect.
QString L(const QString& key, const std::vector<LocalizedArg>& args);
// Singular ("#one") or general form chosen by count, then formatted (always, even without arguments).
QString LN(const QString& key, int64_t count, const std::vector<LocalizedArg>& args = {});
