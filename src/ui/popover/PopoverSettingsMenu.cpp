/*
 * Fills a menu with the popover's commands and the choices of metrics, style and language. Actions
 * are created without text and stored next to their key or enum value; Items::update then sets
 * texts and check marks from the language and the menu bar's state. The same update serves the
 * first filling and later changes. Items is a child of the menu and goes with it, and fill clears
 * an earlier filling before it builds a new one.
 */
#include "ui/popover/PopoverSettingsMenu.h"

#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/Widgets.h"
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
    // The title stays empty here; callers register the submenu's menuAction() with its key, and
    // update() writes the text.
    QMenu* menu = parent.addMenu(QString());
    menu->setObjectName(key);
    return menu;
}

QAction* command(QMenu& menu, std::function<void()> action) {
    QAction* item = menu.addAction(QString());
    // The menu is the connection's context, so the connection ends with the menu. An empty
    // function is allowed and makes the item do nothing.
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

QAction* choice(QMenu& menu, QActionGroup* group, std::function<void()> action) {
    // Starts unchecked; update() sets the mark. A null group makes the item independent of the
    // others, as the metrics need, since several can be active at once.
    QAction* item = MenuChoice::add(menu, QString(), false, group);
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

void setText(QAction& item, const QString& text) {
    // The comparison uses the converted text, because that is what the item holds; comparing the
    // raw text could report a change each time.
    const QString shown = UiText::menuText(text);
    if (item.text() != shown) item.setText(shown);
}

void setChecked(QAction& item, bool on) {
    // setChecked() does not emit triggered, so setting a mark from the state does not run the
    // item's command.
    if (item.isChecked() != on) item.setChecked(on);
}

}  // namespace

Items::Items(QMenu& menu, const MenuBarState& state, LanguageController& language, Commands commands)
    : QObject(&menu), state_(state), language_(language) {
    // The tray opens it at the pointer too.
    DetachedMenu::keepClearOfPointer(menu);
    // Only records the pair; the text appears with the update() at the end of the constructor.
    const auto keyed = [this](QAction* item, const QString& key) { keyed_.emplace_back(item, key); };
    keyed(command(menu, commands.openMainWindow), QStringLiteral("打开 Vantorix 主窗口"));
    keyed(command(menu, commands.refresh), QStringLiteral("刷新"));
    menu.addSeparator();
    keyed(command(menu, commands.exportReport), QStringLiteral("导出报告"));
    keyed(command(menu, commands.openTimeline), QStringLiteral("卡顿时间线 · 过去 24 小时"));
    menu.addSeparator();

    QMenu* metrics = submenu(menu, QStringLiteral("菜单栏显示"));
    keyed(metrics->menuAction(), QStringLiteral("菜单栏显示"));
    for (const MenuBarMetric metric : allMenuBarMetrics) {
        // Each lambda keeps its own copy of the command and the metric, so neither the loop
        // variable nor commands is needed after construction.
        metrics_.emplace_back(metric, choice(*metrics, nullptr, [toggle = commands.toggleMetric, metric] {
                                  if (toggle) toggle(metric);
                              }));
    }

    QMenu* styles = submenu(menu, QStringLiteral("菜单栏排版样式"));
    keyed(styles->menuAction(), QStringLiteral("菜单栏排版样式"));
    QActionGroup* oneStyle = MenuChoice::oneOf(*styles);
    for (const MenuBarStyle style : allMenuBarStyles) {
        styles_.emplace_back(style, choice(*styles, oneStyle, [set = commands.setStyle, style] {
                                 if (set) set(style);
                             }));
    }

    QMenu* languages = submenu(menu, QStringLiteral("语言"));
    keyed(languages->menuAction(), QStringLiteral("语言"));
    QActionGroup* oneLanguage = MenuChoice::oneOf(*languages);
    for (const AppLanguage lang : allAppLanguages)
        languages_.emplace_back(lang, choice(*languages, oneLanguage, [&language, lang] { language.select(lang); }));
    languages->addSeparator();
    // Without a relaunch command the controller's own relaunch is used. The function is tested
    // before it is moved from, and commands is a by-value copy, so the caller's stays intact.
    keyed(command(*languages, commands.relaunch ? std::move(commands.relaunch)
                                                : std::function<void()>([] { LanguageController::relaunch(); })),
          QStringLiteral("重新打开 Vantorix"));

    menu.addSeparator();
    keyed(command(menu, commands.quit ? std::move(commands.quit) : std::function<void()>([] { QCoreApplication::quit(); })),
          QStringLiteral("退出 Vantorix"));
    // Qt turns a check box over on a click; the label may refuse (its last metric stays), and the
    // marks show what it holds.
    for (const auto& [metric, item] : metrics_) connect(item, &QAction::triggered, this, &Items::update);
    update();
}

void Items::update() {
    // Only what changed is handed on: each change is a message to a tray host that shows the menu.
    for (const auto& [item, key] : keyed_) setText(*item, L(key));
    const std::vector<MenuBarMetric>& active = state_.activeMetrics();
    for (const auto& [metric, item] : metrics_) {
        setText(*item, title(metric).resolved());
        // With CPU and memory active, those two items are checked and the rest are cleared.
        setChecked(*item, std::find(active.begin(), active.end(), metric) != active.end());
    }
    for (const auto& [style, item] : styles_) {
        setText(*item, title(style).resolved());
        setChecked(*item, style == state_.activeStyle());
    }
    // This is the selection as the controller reports it, compared with each language item in
    // turn.
    const AppLanguage chosen = language_.selection();
    for (const auto& [lang, item] : languages_) {
        setText(*item, LanguageMenuItems::title(lang));
        setChecked(*item, lang == chosen);
    }
}

void fill(QMenu& menu, const MenuBarState& state, LanguageController& language, const Commands& commands) {
    // Submenus, groups and items of an earlier filling are children of the menu: they go with it.
    menu.clear();
    for (QObject* old : menu.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly))
        if (qobject_cast<QMenu*>(old) || qobject_cast<Items*>(old)) old->deleteLater();
    // No pointer is kept: the constructor makes the menu the parent, which owns and deletes it.
    new Items(menu, state, language, commands);
}

}  // namespace PopoverSettingsMenu
