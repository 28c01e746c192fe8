#pragma once
// Chinese, Japanese and Korean text must never show as empty boxes, and bold CJK text must be drawn
// bold. A desktop may take CJK glyphs from a face without a bold weight (WenQuanYi Micro Hei) even
// where one with the weights the app draws in is installed (Noto Sans CJK): a bold heading then
// mixes bold Latin with regular CJK. So the app's fonts name such a face themselves, ahead of the
// desktop's choice.

#include "localization/AppLanguage.h"

#include <QFont>
#include <QMetaObject>
#include <QString>
#include <QStringList>

class LanguageController;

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

// `font` with the families of withCjkFallbacks(font, language), drawn in `language`'s forms. Qt
// keeps the faces a font falls back to once per first family, size and weight, in the order the
// first font so made named them: a font with another order would be drawn in the first one's forms.
// So the font also takes a style strategy of the language's own, which Qt counts in that key and
// which changes nothing drawn in scalable faces.
QFont withCjkFaces(QFont font, AppLanguage language);

// Adds cjkFallbackFamilies(language) to the application font, for what takes it (menus, text fields,
// tooltips). Returns the first of them, or the empty text when none is installed (the font is then
// left as it was).
QString preferCjkCapableFont(AppLanguage language);

// Keeps the application's fonts in the CJK faces of the language shown, from now on: the application
// font (menus, text fields, tooltips) and every widget font that names CJK faces take the new
// language's faces at each change, as fonts made after it do. Chinese and Japanese share most
// characters but not their forms, so text built before a switch must not keep the old forms.
class LanguageFonts {
public:
    // `language` must outlive it.
    explicit LanguageFonts(LanguageController& language);
    ~LanguageFonts();
    LanguageFonts(const LanguageFonts&) = delete;
    LanguageFonts& operator=(const LanguageFonts&) = delete;

private:
    void follow(AppLanguage language);

    AppLanguage applied_;
    QMetaObject::Connection connection_;
};
