#pragma once
// Menu items that show a choice. Where exactly one of several is chosen (a language, a layout, a
// range) the items form an exclusive group, which styles draw as radio items with a single mark;
// where any number can be (the label's metrics), each item is a check box of its own.

#include <QString>

class QAction;
class QActionGroup;
class QMenu;

namespace MenuChoice {

// `text` as a menu title: every "&" shows as itself rather than marking a keyboard accelerator.
QString menuText(QString text);

// A new exclusive group for the items of one choice in `menu`; it goes with the menu.
QActionGroup* oneOf(QMenu& menu);

// Lets go of the groups of an earlier filling of `menu`, once the event at hand is done (one of
// their items may be running).
void forgetGroups(QMenu& menu);

// A checkable item titled `title` (an "&" shows as itself), marked when `on`; one of `group` when
// given, else a check box of its own.
QAction* add(QMenu& menu, const QString& title, bool on, QActionGroup* group = nullptr);

}  // namespace MenuChoice
