#include "ui/popover/PopoverSettingsMenu.h"

#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "ui/common/DetachedMenu.h"
#include "ui/popover/PopoverWidgets.h"
#include "ui_style/LanguageController.h"
#include "ui_style/LanguageMenuItems.h"
#include "ui_style/MenuChoice.h"

#include <QCoreApplication>
#include <QMenu>
#include <algorithm>

namespace PopoverSettingsMenu {
namespace {

// Menus built here keep every item enabled, whatever has the focus.
QMenu* submenu(QMenu& parent, const QString& key) {
    QMenu* menu = parent.addMenu(PopoverStyle::menuText(L(key)));
    menu->setObjectName(key);
    return menu;
}

QAction* command(QMenu& menu, const QString& title, std::function<void()> action) {
    QAction* item = menu.addAction(PopoverStyle::menuText(title));
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

QAction* choice(QMenu& menu, const QString& title, bool on, QActionGroup* group, std::function<void()> action) {
    QAction* item = MenuChoice::add(menu, title, on, group);
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

}  // namespace

void fill(QMenu& menu, const MenuBarState& state, LanguageController& language, const Commands& commands) {
    // The tray opens it at the pointer too.
    DetachedMenu::keepClearOfPointer(menu);
    // Submenus of an earlier filling are children of the menu: remove them with their items.
    menu.clear();
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();

    command(menu, L(QStringLiteral("打开 Vantorix 主窗口")), commands.openMainWindow);
    command(menu, L(QStringLiteral("刷新")), commands.refresh);
    menu.addSeparator();
    command(menu, L(QStringLiteral("导出报告")), commands.exportReport);
    command(menu, L(QStringLiteral("卡顿时间线 · 过去 24 小时")), commands.openTimeline);
    menu.addSeparator();

    QMenu* metrics = submenu(menu, QStringLiteral("菜单栏显示"));
    const std::vector<MenuBarMetric>& active = state.activeMetrics();
    for (const MenuBarMetric metric : allMenuBarMetrics) {
        const bool on = std::find(active.begin(), active.end(), metric) != active.end();
        choice(*metrics, title(metric).resolved(), on, nullptr, [toggle = commands.toggleMetric, metric] {
            if (toggle) toggle(metric);
        });
    }

    QMenu* styles = submenu(menu, QStringLiteral("菜单栏排版样式"));
    QActionGroup* oneStyle = MenuChoice::oneOf(*styles);
    for (const MenuBarStyle style : allMenuBarStyles) {
        choice(*styles, title(style).resolved(), style == state.activeStyle(), oneStyle, [set = commands.setStyle, style] {
            if (set) set(style);
        });
    }

    QMenu* languages = submenu(menu, QStringLiteral("语言"));
    const AppLanguage chosen = language.selection();
    QActionGroup* oneLanguage = MenuChoice::oneOf(*languages);
    for (const AppLanguage lang : allAppLanguages) {
        choice(*languages, LanguageMenuItems::title(lang), lang == chosen, oneLanguage,
               [&language, lang] { language.select(lang); });
    }
    languages->addSeparator();
    command(*languages, L(QStringLiteral("重新打开 Vantorix")),
            commands.relaunch ? commands.relaunch : std::function<void()>([] { LanguageController::relaunch(); }));

    menu.addSeparator();
    command(menu, L(QStringLiteral("退出 Vantorix")),
            commands.quit ? commands.quit : std::function<void()>([] { QCoreApplication::quit(); }));
}

}  // namespace PopoverSettingsMenu
