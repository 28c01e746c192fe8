#pragma once
// The application's font, its CJK fallback included, at a size in pixels.

#include <QFont>

namespace AppFont {

// Monospace puts a fixed-pitch family first (for figures in columns).
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospace = false);

}  // namespace AppFont
