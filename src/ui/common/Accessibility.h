#pragma once
// What assistive technology reads of our widgets. Widgets that paint their own text say what it is
// (AccessibleText); a checkable button reads as a check box with its state. A view can be marked
// one element that reads as its visible texts joined (combined), left out of the tree with
// everything in it (hidden), selectable, or given a role. Marks are read each time the tree is
// asked, so they may be set before or after the widget is placed.

#include <QAccessible>
#include <QString>

class QObject;
class QWidget;

namespace Accessibility {

// A widget that draws its text itself implements this; the text is read as the widget's name.
class AccessibleText {
public:
    virtual ~AccessibleText() = default;
    virtual QString accessibleText() const = 0;
};

// A widget that tells assistive technology more than a widget can (a painted chart and its marks)
// makes its own interface; Qt keeps it for the widget's life.
class OwnInterface {
public:
    virtual ~OwnInterface() = default;
    virtual QAccessibleInterface* makeAccessibleInterface() = 0;
};

// Our interfaces for marked widgets, plain containers and painted texts. Idempotent; the kit's
// widgets call it themselves, so an app or test only needs it for marks on plain widgets.
void install();

void setCombined(QWidget* widget, bool combined = true);
void setHidden(QWidget* widget, bool hidden = true);
void setRole(QWidget* widget, QAccessible::Role role);

// Read as one of several that can be selected, and as selected while `selected`; a change is told to a
// listening assistive technology.
void setSelected(QWidget* widget, bool selected);

bool isCombined(const QWidget* widget);
bool isHidden(const QWidget* widget);

// Tells a listening assistive technology that `widget`'s name changed; nothing when none listens.
void nameChanged(QWidget* widget);

// The texts `widget` shows to assistive technology, its shown and not hidden descendants included,
// in reading order, as one string (the name of a combined element).
QString joinedText(const QWidget* widget);

}  // namespace Accessibility
