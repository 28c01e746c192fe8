/*
 * Fills the menu with one checkable item per language, a disabled note and a reopen item.
 * Triggering a language item only calls the controller; its changed signal then leads to a full
 * refill, put off while the menu is open, so mark and texts are read afresh.
 */
#include "ui_style/LanguageMenuItems.h"

#include "localization/LocalizedText.h"
#include "ui_style/LanguageController.h"
#include "ui_style/MenuChoice.h"
#include "ui_style/MenuRefill.h"

LanguageMenuItems::LanguageMenuItems(QWidget* parent) : LanguageMenuItems(LanguageController::shared(), parent) {}

LanguageMenuItems::LanguageMenuItems(LanguageController& language, QWidget* parent)
    : QMenu(parent), language_(language) {
    rebuild();
    connect(&language_, &LanguageController::changed, this,
            [this] { MenuRefill::whenClosed(*this, [this] { rebuild(); }); });
}

QString LanguageMenuItems::title(AppLanguage language) {
    return language == AppLanguage::automatic ? L(QStringLiteral("跟随系统（自动）")) : nativeName(language);
}

void LanguageMenuItems::rebuild() {
    // A change usually comes from one of these very actions while it is still being triggered, so
    // the old ones are deleted later rather than now.
    for (QAction* old : actions()) {
        // Taking the action out at once keeps the old items from standing beside the new ones
        // until the deferred deletion runs.
        removeAction(old);
        if (old->parent() == this) old->deleteLater();
    }
    // Has to come before oneOf: it schedules every group that is a direct child of the menu for
    // deletion, and would take the new group too.
    MenuChoice::forgetGroups(*this);

    QActionGroup* languages = MenuChoice::oneOf(*this);
    for (const AppLanguage language : allAppLanguages) {
        QAction* item = MenuChoice::add(*this, title(language), language == language_.selection(), languages);
        item->setData(rawValue(language));
        connect(item, &QAction::triggered, this, [this, language] { language_.select(language); });
    }
    addSeparator();
    QAction* note = addAction(MenuChoice::menuText(L(QStringLiteral("窗口标题等少量系统文字会在重新打开 Vantorix 后更新。"))));
    note->setEnabled(false);
    QAction* relaunch = addAction(MenuChoice::menuText(L(QStringLiteral("重新打开 Vantorix"))));
    connect(relaunch, &QAction::triggered, this, [] { LanguageController::relaunch(); });
}
