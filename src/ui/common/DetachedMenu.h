#pragma once
// Context menus that no refreshed widget owns. Rows come and go with every report, and a spare row
// may show another app a moment later, so a row's menu is parentless, deletes itself when it
// closes and opens without a nested event loop. Its items run commands bound to values captured
// when it opened, and only while their receiver (the panel or window that outlives its rows) lives.

#include <QPoint>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QObject;

namespace DetachedMenu {

// An empty menu that belongs to no widget and is deleted when it closes.
QMenu* create();

// An item titled `title` (an "&" shows as itself) that runs `command` while `receiver` lives.
QAction* addCommand(QMenu& menu, const QString& title, const QObject* receiver, std::function<void()> command);

// Shows `menu` at `globalPos` and returns at once.
void open(QMenu* menu, const QPoint& globalPos);

}  // namespace DetachedMenu
