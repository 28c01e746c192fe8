#include "platform/TextLine.h"

namespace platform {

namespace {

// Marks and overrides that change the order text is drawn in: in a name they could make
// "evil.exe" read as something else ("U+202E txt.exe" shows "exe.txt").
bool isDirectionControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

}  // namespace

QString oneLine(QString text) {
    for (QChar& c : text) {
        if (c.isSpace() && c != u' ' && c.category() != QChar::Separator_Space)
            c = u' ';  // tab, newline, line separator …: the gap they meant
        else if (c.category() == QChar::Other_Control || isDirectionControl(c.unicode()))
            c = u'?';
    }
    return text;
}

}  // namespace platform
