/*
 * Turns the bytes of a string table into a key-to-text hash. parseStringTable decodes the data,
 * then picks the XML or the classic parser by how the text begins. Both parsers are all or
 * nothing: one malformed entry discards the entries read before it. When a key occurs twice, the
 * later value replaces the earlier one. readStringTableFile turns failure into an empty table, so
 * its callers cannot tell a broken file from an empty one.
 */
#include "localization/StringTable.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace localization {
namespace {

// UTF-16 needs its byte-order mark; everything else must be valid UTF-8 (an optional mark skipped).
std::optional<QString> decode(const QByteArray& data) {
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    if (data.startsWith("\xFF\xFE")) encoding = QStringDecoder::Utf16LE;
    else if (data.startsWith("\xFE\xFF")) encoding = QStringDecoder::Utf16BE;
    // Stateless because the data comes in one piece: no next call could complete a character cut
    // off at the end.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    // A mark left in front would stand where the first key belongs, and the classic parser would
    // refuse the whole table.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// The classic form: `"key" = "value";` entries, comments, quoted strings with C-style escapes.
class ClassicParser {
public:
    explicit ClassicParser(const QString& text) : s_(text) {}

    // Each round reads one entry, with space and comments allowed between its tokens.
    std::optional<StringTable> parse() {
        StringTable table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            // The text may end only here, between entries, so empty or comment-only text gives an
            // empty table rather than a failure.
            if (atEnd()) return table;
            auto key = readString();
            if (!key) return std::nullopt;
            if (!skipSpaceAndComments()) return std::nullopt;
            QString value = *key;  // `"key";` alone stands for itself
            if (peek() == u'=') {
                ++pos_;
                if (!skipSpaceAndComments()) return std::nullopt;
                auto read = readString();
                if (!read) return std::nullopt;  // missing, or not a text (array, dictionary, data)
                value = std::move(*read);
                if (!skipSpaceAndComments()) return std::nullopt;
            }
            // Also refuses a last entry without its semicolon, since peek() gives a null character
            // at the end.
            if (peek() != u';') return std::nullopt;
            ++pos_;
            table.insert(*key, value);
        }
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    // The null character equals none of the characters callers compare with, so they need no end
    // check of their own.
    QChar peek() const { return atEnd() ? QChar() : s_.at(pos_); }

    // False on an unterminated block comment.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            const QChar c = s_.at(pos_);
            if (c.isSpace()) {
                ++pos_;
            } else if (c == u'/' && pos_ + 1 < s_.size() && s_.at(pos_ + 1) == u'/') {
                while (!atEnd() && s_.at(pos_) != u'\n' && s_.at(pos_) != u'\r') ++pos_;
            } else if (c == u'/' && pos_ + 1 < s_.size() && s_.at(pos_ + 1) == u'*') {
                const qsizetype end = s_.indexOf(QStringLiteral("*/"), pos_ + 2);
                if (end < 0) return false;
                pos_ = end + 2;
            } else {
                // A single "/" also lands here, as it may begin an unquoted word.
                break;
            }
        }
        return true;
    }

    // Limited to ASCII letters and digits plus a few signs. As "/" is among them, a comment
    // directly after an unquoted word is not seen as one: "a//b" is read as a single word.
    static bool isUnquotedChar(QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'_' || c == u'$' || c == u'+' ||
               c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    std::optional<QString> readString() {
        if (peek() == u'"') return readQuoted();
        const qsizetype start = pos_;
        while (!atEnd() && isUnquotedChar(s_.at(pos_))) ++pos_;
        // No character taken means that something else stands here, such as "(" or "{" or the end
        // of the text.
        if (pos_ == start) return std::nullopt;
        return s_.mid(start, pos_ - start);
    }

    // Returns -1 for anything but a hex digit, which is what ends the digit loop in readQuoted.
    static int hexValue(QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') return u - u'0';
        if (u >= u'a' && u <= u'f') return u - u'a' + 10;
        if (u >= u'A' && u <= u'F') return u - u'A' + 10;
        return -1;
    }

    // Expects pos_ on the opening quote and leaves it just behind the closing one. Line breaks
    // inside the quotes are kept as they are.
    std::optional<QString> readQuoted() {
        ++pos_;  // opening quote
        QString out;
        while (!atEnd()) {
            const QChar c = s_.at(pos_++);
            if (c == u'"') return out;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            // A backslash as the very last character has nothing to escape.
            if (atEnd()) return std::nullopt;
            const QChar e = s_.at(pos_++);
            switch (e.unicode()) {
            case u'n': out.append(u'\n'); break;
            case u't': out.append(u'\t'); break;
            case u'r': out.append(u'\r'); break;
            case u'a': out.append(u'\a'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'v': out.append(u'\v'); break;
            case u'U':
            case u'u': {
                // Up to four hex digits: one UTF-16 code unit.
                char16_t unit = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexValue(s_.at(pos_)) >= 0) {
                    unit = static_cast<char16_t>(unit * 16 + hexValue(s_.at(pos_)));
                    ++pos_;
                    ++digits;
                }
                if (digits == 0) return std::nullopt;
                out.append(QChar(unit));
                break;
            }
            default:
                if (e >= u'0' && e <= u'7') {
                    // Up to three octal digits.
                    int value = e.unicode() - u'0';
                    // The first digit is already in `value`, so at most two follow: "\101" goes 1,
                    // 8, 65 and gives "A".
                    for (int i = 0; i < 2 && !atEnd() && s_.at(pos_) >= u'0' && s_.at(pos_) <= u'7'; ++i) {
                        value = value * 8 + (s_.at(pos_++).unicode() - u'0');
                    }
                    out.append(QChar(static_cast<char16_t>(value)));
                } else {
                    out.append(e);  // \" \\ \' and any other character stand for themselves
                }
            }
        }
        return std::nullopt;  // unterminated
    }

    // Only a reference, so the text must outlive the parser.
    const QString& s_;
    qsizetype pos_ = 0;
};

// <plist><dict><key>…</key><string>…</string>…</dict></plist>; nothing else is accepted.
std::optional<StringTable> parseXmlPlist(const QString& text) {
    QXmlStreamReader xml(text);
    // Moves to the next start tag, passing over white space, comments and the document type. False
    // can mean an end tag, stray text, an error or the end of the input, so the caller has to
    // check the current token to learn which.
    auto nextElement = [&xml]() -> bool {
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid) return false;
            if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) return false;
        }
        return false;
    };
    if (!nextElement() || xml.name() != u"plist") return std::nullopt;
    if (!nextElement() || xml.name() != u"dict") return std::nullopt;
    StringTable table;
    while (nextElement()) {
        if (xml.name() != u"key") return std::nullopt;
        // Leaves the reader on the closing tag, from where nextElement goes on; a child element
        // inside counts as an error.
        const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError()) return std::nullopt;
        if (!nextElement() || xml.name() != u"string") return std::nullopt;
        const QString value = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError()) return std::nullopt;
        table.insert(key, value);
    }
    // The loop ends at </dict>; then </plist> and nothing but the end of the document may follow.
    if (xml.hasError() || xml.tokenType() != QXmlStreamReader::EndElement || xml.name() != u"dict") return std::nullopt;
    // A second element after the dictionary is refused; otherwise the reader must now stand on the
    // closing plist tag.
    if (nextElement()) return std::nullopt;
    if (xml.hasError() || xml.tokenType() != QXmlStreamReader::EndElement || xml.name() != u"plist") return std::nullopt;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Invalid) return std::nullopt;
        if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) return std::nullopt;
    }
    if (xml.hasError()) return std::nullopt;
    return table;
}

}  // namespace

std::optional<StringTable> parseStringTable(const QByteArray& data) {
    const auto text = decode(data);
    if (!text) return std::nullopt;
    // Trimmed for the test alone; the parsers get the full text. Other markup goes to the classic
    // parser, which fails on it because "<" cannot begin a key.
    const QString start = text->trimmed();
    if (start.startsWith(u"<?xml") || start.startsWith(u"<!DOCTYPE") || start.startsWith(u"<plist")) {
        return parseXmlPlist(*text);
    }
    return ClassicParser(*text).parse();
}

StringTable readStringTableFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto table = parseStringTable(file.readAll());
    return table.value_or(StringTable{});
}

}  // namespace localization
