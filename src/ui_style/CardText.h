#pragma once
// Display-width text fitting for narrow card and row slots that mix CJK text with Latin names.
// Widths are in display units: 1 for an ordinary character, 2 for an East-Asian wide one, where a
// character is an extended grapheme cluster.

#include <QString>
#include <QStringList>

namespace CardText {

// U+2026, one unit wide.
inline const QString ellipsis = QString(QChar(0x2026));

int displayWidth(const QString& text);

// The trimmed text cut to at most maxUnits units with a trailing ellipsis when it does not fit;
// a lone ellipsis when maxUnits <= 0 (but the empty text for a blank input).
QString fit(const QString& text, int maxUnits);

// Zero, one or two lines: the first cut at the last space within the first line, the second fitted.
QStringList twoLines(const QString& text, int maxUnitsPerLine);

// An app or process name as cards show it: display name, whitespace tidied, ".app" dropped.
QString cardName(const QString& name);

}  // namespace CardText
