#pragma once
// What assistive technology reads of our widgets. Widgets that paint their own text say what it is
// (AccessibleText); a checkable button reads as a check box with its state. A view can be marked
// one element that reads as its visible texts joined (combined), left out of the tree with
// everything in it (hidden), selectable, or given a role. Marks are read each time the tree is
// asked, so they may be set before or after the widget is placed. A widget hidden with hide() is
// not in the tree.
//
// A list of row widgets reads as a table (AccessibleTable): its column headers, then its cells row
// by row in the order the rows stand, each cell with its row, column and header, as Qt's own table
// views read.

#include <QAccessible>
#include <QString>
#include <QWidgetList>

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

// A widget that shows rows of cells implements this; its rows are widgets (anywhere below it), each
// holding a cell widget per column. Column 0's cell is where the row's focus goes; it has no children,
// so that a screen reader reads its name, and offers the row's controls (setRowControl) as actions
// named as they are. The controls Tab reaches read after the table; the others are not in the tree.
class AccessibleTable {
public:
    virtual ~AccessibleTable() = default;
    virtual int tableColumnCount() const = 0;
    // The rows as they stand on screen, top to bottom; rows not shown are not among them.
    virtual int tableRowCount() const = 0;
    virtual QWidget* tableRow(int row) const = 0;
    // A widget inside tableRow(row), marked setTableCell.
    virtual QWidget* tableCell(int row, int column) const = 0;
    // The header widget of `column` (marked setColumnHeader), or none for a table without headers.
    virtual QWidget* tableColumnHeader(int column) const { Q_UNUSED(column); return nullptr; }
    // The column's title, for a table whose columns have no header widget.
    virtual QString tableColumnTitle(int column) const { Q_UNUSED(column); return {}; }
    // The column the rows are sorted by, or -1; its header reads as checked.
    virtual int tableSortColumn() const { return -1; }
    // A text naming the table (read as its name), or none.
    virtual QWidget* tableCaption() const { return nullptr; }
    // What the table shows after its rows that reads too: a placeholder while it has none.
    virtual QWidgetList tableTrailingWidgets() const { return {}; }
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

// A cell of the AccessibleTable it stands in. Its name is its text, or the texts inside it that are
// neither cells nor controls.
void setTableCell(QWidget* cell);
// A column header of `table`, wherever the header stands on screen: it reads inside the table.
void setColumnHeader(QWidget* header, QWidget* table);
// A control of a table's row (a button): an action of the row's first cell, named `action` (the
// control's own name when none is given), and read after the table where Tab reaches it. Its own
// name says whose row it is in, as the row's cell is not read with it.
void setRowControl(QWidget* control, const QString& action = {});

// Tells a listening assistive technology that `table`'s rows came, went or moved.
void tableChanged(QWidget* table);

// Tells a listening assistive technology that `widget`'s name changed; nothing when none listens.
void nameChanged(QWidget* widget);

// Has a screen reader say `text` now, as a notification of `widget`'s window: for what changes on
// the focused object that Qt leaves unsaid (it sends no change of the selected state, and a new
// description without its text). Nothing when none listens.
void announce(QWidget* widget, const QString& text);

// Tells a listening assistive technology that the open menu's current item has the focus: after a
// refresh moved the focus of the window under the menu, which the menu keeps the keys from.
void tellMenuFocus();

// Tells a listening assistive technology that the focus is back on the widget that has it, as a menu
// closes: Qt gives the widget its focus again without telling, and a screen reader would stay on the
// closed menu's item. Nothing when none listens or the widget's window is not the active one.
void tellFocusReturned();

// The texts `widget` shows to assistive technology, its shown and not hidden descendants included,
// in reading order, as one string (the name of a combined element).
QString joinedText(const QWidget* widget);

}  // namespace Accessibility
