/*
 * Makes checkable menu items and their exclusive groups, both owned by the menu; a refill drops
 * the old groups before asking for a new one.
 */
#include "ui_style/MenuChoice.h"

#include <QActionGroup>
#include <QMenu>

namespace MenuChoice {

QString menuText(QString text) {
    // Qt draws a doubled ampersand as a single one: "A & B" is stored as "A && B".
    return text.replace(u'&', QStringLiteral("&&"));
}

QActionGroup* oneOf(QMenu& menu) {
    auto* group = new QActionGroup(&menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    return group;
}

void forgetGroups(QMenu& menu) {
    for (QActionGroup* old : menu.findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
}

QAction* add(QMenu& menu, const QString& title, bool on, QActionGroup* group) {
    QAction* item = menu.addAction(menuText(title));
    item->setCheckable(true);
    item->setChecked(on);
    if (group) group->addAction(item);
    return item;
}

}  // namespace MenuChoice
