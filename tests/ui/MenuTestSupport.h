#pragma once
// Menus, popups and shortcuts as a user meets them: a right click on a widget, the popup open now,
// keys pressed in it, the popups left open closed again, and a window's keyboard shortcuts.

#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace menutest {

inline QMenu* openMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A right click at `at` (the widget's centre by default); the menu it opened, if any.
inline QMenu* rightClick(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
    const QPoint pos = at.value_or(widget->rect().center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    return openMenu();
}

// Presses and releases each key in turn, in `widget`.
inline void press(QWidget* widget, std::initializer_list<int> keys) {
    for (const int key : keys) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }
}

inline QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* item : menu.actions()) {
        if (!item->isSeparator()) out << item->text();
    }
    return out;
}

// Closes whatever popup is still open and runs what that leaves queued, deletions included.
inline void closePopups() {
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
    uitest::drainEvents();
}

// The shortcut of `window` for `keys`, if it has one.
inline QShortcut* shortcut(QWidget& window, const QKeySequence& keys) {
    for (QShortcut* s : window.findChildren<QShortcut*>())
        if (s->key() == keys) return s;
    return nullptr;
}

}  // namespace menutest
