#pragma once
// The application's font at a size in pixels, with the CJK faces of cjkFallbackFamilies() (CjkFont.h)
// for the glyphs its own family lacks.

#include <QFont>

namespace AppFont {

// Monospace puts a fixed-pitch family first (for figures in columns).
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospace = false);

// The largest of `font`'s whole sizes, down to `minimumScale` of it, at which `text` fits `width`;
// the smallest when none does.
QFont fitted(const QFont& font, const QString& text, qreal width, qreal minimumScale);

}  // namespace AppFont
