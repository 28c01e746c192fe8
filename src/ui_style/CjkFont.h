#pragma once
// Chinese, Japanese and Korean text must never show as empty boxes, and bold CJK text must be drawn
// bold. A desktop may take CJK glyphs from a face without a bold weight (WenQuanYi Micro Hei) even
// where one with the weights the app draws in is installed (Noto Sans CJK): a bold heading then
// mixes bold Latin with regular CJK. So the app's fonts name such a face themselves, ahead of the
// desktop's choice.

#include "localization/AppLanguage.h"

#include <QString>
#include <QStringList>

// The installed CJK families the app's fonts take the glyphs their first family lacks from, best
// first: faces with a bold weight before those without, and among them the forms of `language`
// (Japanese, Korean, else Simplified Chinese), Noto Sans CJK and Source Han Sans first. Empty when
// none is installed.
QStringList cjkFallbackFamilies(AppLanguage language);

// Adds cjkFallbackFamilies(language) to the application font, for what takes it (menus, text fields,
// tooltips). Returns the first of them, or the empty text when none is installed (the font is then
// left as it was).
QString preferCjkCapableFont(AppLanguage language);
