#include "report/HtmlEscape.h"

namespace ZQViviviEngine {

QString htmlEscape(const QString& text) {
    // One pass gives the same result as the five replacements in turn: no replacement creates a
    // character that a later one replaces, except "&", which goes first.
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace ZQViviviEngine
