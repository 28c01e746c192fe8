#pragma once
// Every name shown (of a process, an app, a battery, a graphics card, a pinned app) is one line.

#include <QString>

namespace platform {

// `text` as one line, so a name never breaks a table row, a label or a file line: tabs, line
// breaks and line or paragraph separators become spaces, other control characters (escape …) "?",
// and so do the marks and overrides of text direction (U+202A–202E, U+2066–2069, U+200E, U+200F,
// U+061C) and the invisible format characters (Unicode category Cf: U+200B, U+2060, U+FEFF …, but
// for the joiners U+200C and U+200D), which could make a name show as another.
QString oneLine(QString text);

}  // namespace platform
