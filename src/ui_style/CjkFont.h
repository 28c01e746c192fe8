#pragma once
// Chinese, Japanese and Korean text must never show as empty boxes: the application font keeps the
// desktop's family and falls back to an installed CJK family for the glyphs it lacks.

#include <QString>

// Adds the first installed CJK family as the application font's fallback. Returns that family, or
// the empty text when none is installed (the font is then left as it was).
QString preferCjkCapableFont();
