#pragma once
// Context menus that no refreshed widget owns. Rows come and go with every report, and a spare row
// may show another app a moment later, so a row's menu is parentless, deletes itself when it
// closes and opens without a nested event loop. Its items run commands bound to values captured
// when it opened, and only while their receiver (the panel or window that outlives its rows) lives.
//
// A menu opened at the pointer never opens under it: near a screen edge Qt would move it there, and
// the second click of a double click would then choose the item under the pointer.

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace DetachedMenu {

// An empty menu that belongs to no widget, is deleted when it closes and keeps clear of the pointer.
// As it closes, assistive technology is told where the focus is again.
QMenu* create();

// An item titled `title` (an "&" shows as itself) that runs `command` while `receiver` lives.
QAction* addCommand(QMenu& menu, const QString& title, const QObject* receiver, std::function<void()> command);

// Shows `menu` at `globalPos` and returns at once.
void open(QMenu* menu, const QPoint& globalPos);
// The same for a menu a window's row asked for: when `owner`'s window hides or is minimised, or
// `owner` goes, the menu closes with it and its items do nothing any more.
void open(QMenu* menu, const QPoint& globalPos, QWidget& owner);

// Where a menu that Qt placed at `placed` goes so that it is not under `pointer`: beside the
// pointer, to its right or else its left, at the same height; where neither fits on `screen`,
// below or else above it. `placed` itself when the pointer is not over it or sits on its top-left
// corner (where Qt opens a menu that fits).
QPoint clearOfPointer(const QRect& placed, const QPoint& pointer, const QRect& screen);

// From now on `menu`, whoever opens it, opens clear of the pointer. Asking again changes nothing.
void keepClearOfPointer(QMenu& menu);

// Closes `popup`, a popup window with a parent, whenever the parent's window hides or is minimised:
// Qt hides a window's child widgets with it, not its child windows.
void closeWithWindow(QWidget& popup);

}  // namespace DetachedMenu
