#include "platform/TextLine.h"

namespace platform {

namespace {

// Marks and overrides that change the order text is drawn in: in a name they could make
// "evil.exe" read as something else ("U+202E txt.exe" shows "exe.txt").
bool isDirectionControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

// Format characters draw nothing of their own (U+200B zero width space, U+2060 word joiner, U+FEFF,
// the soft hyphen on one line …): "Fire\u200Bfox" would show as "Firefox". The joiners stay, since
// letters of several scripts and emoji sequences take their shape from them.
bool isInvisibleFormat(char32_t c) {
    return QChar::category(c) == QChar::Other_Format && c != 0x200C && c != 0x200D;
}

}  // namespace

QString oneLine(QString text) {
    bool pairs = false;
    for (QChar& c : text) {
        if (c.isSurrogate()) {
            pairs = true;
        } else if (c.isSpace() && c != u' ' && c.category() != QChar::Separator_Space) {
            c = u' ';  // tab, newline, line separator …: the gap they meant
        } else if (c.category() == QChar::Other_Control || isDirectionControl(c.unicode()) ||
                   isInvisibleFormat(c.unicode())) {
            c = u'?';
        }
    }
    if (!pairs) return text;
    // Format characters beyond the first plane (tags, musical formats) take one "?" for their pair.
    QString cleaned;
    cleaned.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            ++i;
            if (isInvisibleFormat(code)) {
                cleaned += u'?';
            } else {
                cleaned += c;
                cleaned += text.at(i);
            }
        } else {
            cleaned += c;
        }
    }
    return cleaned;
}

}  // namespace platform
