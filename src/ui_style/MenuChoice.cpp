#include "ui_style/MenuChoice.h"

#include <QActionGroup>
#include <QMenu>

namespace MenuChoice {

QActionGroup* oneOf(QMenu& menu) {
    auto* group = new QActionGroup(&menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return group;
}

void forgetGroups(QMenu& menu) {
    for (QActionGroup* old : menu.findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
}

QAction* add(QMenu& menu, const QString& title, bool on, QActionGroup* group) {
    QAction* item = menu.addAction(QString(title).replace(u'&', QStringLiteral("&&")));
    item->setCheckable(true);
    item->setChecked(on);
    if (group) group->addAction(item);
    return item;
}

}  // namespace MenuChoice
