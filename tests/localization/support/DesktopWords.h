#pragma once
// The words of another desktop that a Linux user must never read: its file manager, its menu bar
// (as each language calls it), its name of the Enter key, its trash as Chinese names it (Linux
// desktops say 回收站), its kernel, file system, memory design and terms ("wired" memory) and maker.
// Its names whole and as written ("Machine" and Portuguese "uma" are fine, "Mach" and "UMA" are
// not); the menu bar and "wired" in any case.

#include <QRegularExpression>

namespace testing_l10n {

inline const QRegularExpression& foreignDesktopWords() {
    static const QRegularExpression words(
        QStringLiteral("访达|菜单栏|废纸篓|(?i:\\bwired\\b)|\\bFinder\\b|\\bmacOS\\b|\\bApple\\b|\\bAPFS\\b|\\bMach\\b|\\bUMA\\b|\\bReturn\\b|"
                       "(?i:menu ?bar|menüleiste|barre des menus|barra de menús|barra de menus)|メニューバー|메뉴 막대"));
    return words;
}

}  // namespace testing_l10n
