#pragma once
// The language menu: one item per language (the user's choice marked, one choice among them), a
// note that a few system texts change only after reopening, and the relaunch item. Rebuilt
// whenever the language controller changes (once it has closed, when it is open), so its texts are
// always in the language in effect.

#include "localization/AppLanguage.h"

#include <QMenu>

class LanguageController;

class LanguageMenuItems : public QMenu {
    Q_OBJECT

public:
    explicit LanguageMenuItems(QWidget* parent = nullptr);
    explicit LanguageMenuItems(LanguageController& language, QWidget* parent = nullptr);

    // The language menu's visible title of each language: the localized "follow the system" text for
    // `automatic`, the native name otherwise.
    static QString title(AppLanguage language);

private:
    void rebuild();

    LanguageController& language_;
};
