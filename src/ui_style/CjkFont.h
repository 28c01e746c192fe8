#pragma once
// Chinese, Japanese and Korean text must never show as empty boxes, and bold CJK text must be drawn
// bold. A desktop may take CJK glyphs from a face without a bold weight (WenQuanYi Micro Hei) even
// where one with the weights the app draws in is installed (Noto Sans CJK): a bold heading then
// mixes bold Latin with regular CJK. So the app's fonts name such a face themselves, ahead of the
// desktop's choice.

#include "localization/AppLanguage.h"

#include <QFont>
#include <QString>
#include <QStringList>

// The installed CJK families the app's fonts take the glyphs their first family lacks from, best
// first: faces with a bold weight before those without, and among them the forms of `language`
// (Japanese, Korean, else Simplified Chinese), Noto Sans CJK and Source Han Sans first. Empty when
// none is installed.
QStringList cjkFallbackFamilies(AppLanguage language);

// `font`'s families followed by cjkFallbackFamilies(language). A family that is only a fontconfig
// alias ("Sans Serif", the font where no desktop theme names one) matches no face in such a list,
// so the face the alias stands for goes first; else the first CJK face would draw every letter
// (and its full-width "’"). Where that face itself draws CJK, the CJK faces lead as they do anyway.
QStringList withCjkFallbacks(const QFont& font, AppLanguage language);

// Adds cjkFallbackFamilies(language) to the application font, for what takes it (menus, text fields,
// tooltips). Returns the first of them, or the empty text when none is installed (the font is then
// left as it was).
QString preferCjkCapableFont(AppLanguage language);
