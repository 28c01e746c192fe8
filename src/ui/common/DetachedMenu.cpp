#include "ui/common/DetachedMenu.h"

#include <QMenu>

namespace DetachedMenu {

QMenu* create() {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

QAction* addCommand(QMenu& menu, const QString& title, const QObject* receiver, std::function<void()> command) {
    QAction* item = menu.addAction(QString(title).replace(u'&', QStringLiteral("&&")));
    QObject::connect(item, &QAction::triggered, receiver, std::move(command));
    return item;
}

void open(QMenu* menu, const QPoint& globalPos) {
    menu->popup(globalPos);
}

}  // namespace DetachedMenu
