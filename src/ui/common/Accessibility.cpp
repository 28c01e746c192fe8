#include "ui/common/Accessibility.h"

#include "ui/common/RowKeys.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <optional>
#include <vector>

namespace Accessibility {

namespace {

constexpr char markProperty[] = "vantorixAccessibility";
constexpr char roleProperty[] = "vantorixAccessibleRole";
constexpr char selectedProperty[] = "vantorixAccessibleSelected";
constexpr char headerOfProperty[] = "vantorixHeaderOf";
constexpr char rowActionProperty[] = "vantorixRowAction";
enum Mark : int { combinedMark = 1, hiddenMark = 2, cellMark = 4, headerMark = 8, controlMark = 16 };

int marks(const QWidget* widget) {
    return widget->property(markProperty).toInt();
}

void setMark(QWidget* widget, Mark mark, bool on) {
    const int now = marks(widget);
    const int next = on ? (now | mark) : (now & ~mark);
    if (next != now) widget->setProperty(markProperty, next);
}

// Hidden with hide(), not merely waiting for its window to show.
bool putAway(const QWidget* widget) {
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// The child widgets assistive technology sees: Qt's own choice (no windows, menus or focus frames)
// less the hidden ones, those put away and a table's cells and controls, which read in its table.
QWidgetList shownChildren(const QWidget* widget) {
    QWidgetList out;
    for (QObject* object : widget->children()) {
        if (!object->isWidgetType()) continue;
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow() || qobject_cast<QMenu*>(child) || qobject_cast<QFocusFrame*>(child)) continue;
        if (child->objectName() == QLatin1String("qt_rubberband") || isHidden(child) || putAway(child)) continue;
        if (marks(child) & (cellMark | headerMark | controlMark)) continue;
        out.append(child);
    }
    return out;
}

// The table a cell or a row's control stands in, and where.
struct Place {
    QWidget* tableWidget = nullptr;
    const AccessibleTable* table = nullptr;
    int row = -1;
    int column = -1;
};

Place placeOf(const QWidget* widget) {
    Place place;
    const int mark = marks(widget);
    if (mark & headerMark) {
        auto* table = qobject_cast<QWidget*>(widget->property(headerOfProperty).value<QObject*>());
        const auto* source = dynamic_cast<const AccessibleTable*>(table);
        if (!source) return place;
        for (int c = 0; c < source->tableColumnCount(); ++c) {
            if (source->tableColumnHeader(c) == widget) return {table, source, -1, c};
        }
        return place;
    }
    if (!(mark & (cellMark | controlMark))) return place;
    for (QWidget* up = widget->parentWidget(); up && !place.table; up = up->parentWidget()) {
        place.table = dynamic_cast<const AccessibleTable*>(up);
        place.tableWidget = up;
        if (up->isWindow()) break;
    }
    if (!place.table) return {};
    for (int r = 0; r < place.table->tableRowCount(); ++r) {
        const QWidget* row = place.table->tableRow(r);
        if (row != widget && !row->isAncestorOf(widget)) continue;
        place.row = r;
        if (mark & controlMark) return place;
        for (int c = 0; c < place.table->tableColumnCount(); ++c) {
            if (place.table->tableCell(r, c) == widget) {
                place.column = c;
                return place;
            }
        }
    }
    return {};
}

// The controls of a table's row, in the order they were made.
QWidgetList rowControls(const QWidget* row) {
    QWidgetList out;
    for (QWidget* w : row->findChildren<QWidget*>()) {
        if ((marks(w) & controlMark) && w->isVisibleTo(row) && !isHidden(w)) out.append(w);
    }
    return out;
}

// A row's control that Tab reaches: it reads after its table. The others are only the pointer's
// way to the row's actions, which its first cell offers.
bool isTabStop(const QWidget* control) {
    return control->focusPolicy() & Qt::TabFocus;
}

// The row controls that read after `table`, row by row.
QWidgetList controlsAfter(const AccessibleTable& table) {
    QWidgetList out;
    for (int r = 0; r < table.tableRowCount(); ++r)
        for (QWidget* w : rowControls(table.tableRow(r)))
            if (isTabStop(w)) out.append(w);
    return out;
}

// The name a row's control goes by among its row's actions.
QString actionName(const QWidget* control) {
    const QString action = control->property(rowActionProperty).toString();
    return action.isEmpty() ? control->accessibleName() : action;
}

// What a row's first cell offers as actions besides its own: its row's controls, by name.
QWidgetList cellCommands(const QWidget* cell) {
    if (!(marks(cell) & cellMark)) return {};
    const Place place = placeOf(cell);
    if (!place.table || place.column != 0) return {};
    QWidgetList out;
    for (QWidget* w : rowControls(place.table->tableRow(place.row)))
        if (w->isEnabled() && !actionName(w).isEmpty()) out.append(w);
    return out;
}

bool hasHeaders(const AccessibleTable& table) {
    return table.tableColumnCount() > 0 && table.tableColumnHeader(0);
}

QWidgetList shownTrailing(const AccessibleTable& table) {
    QWidgetList out;
    for (QWidget* w : table.tableTrailingWidgets())
        if (!putAway(w) && !isHidden(w)) out.append(w);
    return out;
}

// Our plain widgets and buttons (no other Qt class between them and QWidget or QAbstractButton)
// get our interface, so the hidden marks of their children hold; Qt's own widgets keep theirs
// unless marked.
bool isOwnWidget(const QObject* object) {
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass()) {
        const char* name = mo->className();
        if (qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QAbstractButton") == 0) return true;
        if (name[0] == 'Q') return false;
    }
    return false;
}

class KitAccessible : public QAccessibleWidget, public QAccessibleTableInterface, public QAccessibleTableCellInterface {
public:
    explicit KitAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface && source())
            return static_cast<QAccessibleTableInterface*>(this);
        if (type == QAccessible::TableCellInterface && (marks(widget()) & cellMark) && placeOf(widget()).table)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::Role role() const override {
        const QVariant explicitRole = widget()->property(roleProperty);
        if (explicitRole.isValid()) return QAccessible::Role(explicitRole.toInt());
        if (widget()->isWindow()) return QAccessible::Window;
        if (source()) return QAccessible::Table;
        if (marks(widget()) & cellMark) return QAccessible::Cell;
        if (marks(widget()) & headerMark) return QAccessible::ColumnHeader;
        if (dynamic_cast<const AccessibleText*>(widget())) return QAccessible::StaticText;
        // As Qt reads a checkable push button, so its state is told.
        if (const QAbstractButton* b = button())
            return !b->isCheckable() ? QAccessible::Button : b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessibleWidget::role();
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const QAbstractButton* b = button()) {
            state.checkable = b->isCheckable();
            state.checked = b->isChecked();
            state.pressed = b->isDown();
        }
        if (const QVariant selected = widget()->property(selectedProperty); selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
        }
        if (widget()->isWindow() && state.active) {
            // A popup of ours takes the window system's focus from the window it opens over, which
            // Qt tells as the window's activation: it reads as inactive until the popup closes.
            const QWidget* popup = QApplication::activePopupWidget();
            state.active = !popup || popup == widget();
        }
        if (marks(widget()) & headerMark) {
            // A header that sorts is a choice among the columns: the one sorted by reads as checked.
            const Place place = placeOf(widget());
            if (place.table && button()) {
                state.checkable = true;
                state.checked = place.table->tableSortColumn() == place.column;
            }
        }
        return state;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(t);
        if (const auto* painted = dynamic_cast<const AccessibleText*>(widget())) return painted->accessibleText();
        if (const AccessibleTable* grid = source()) {
            const QWidget* caption = grid->tableCaption();
            QAccessibleInterface* iface = caption ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(caption)) : nullptr;
            return iface ? iface->text(QAccessible::Name) : QString();
        }
        if (isCombined(widget()) || (marks(widget()) & cellMark)) return joinedText(widget());
        if (const QAbstractButton* b = button(); b && !b->text().isEmpty()) return b->text();
        return QAccessibleWidget::text(t);
    }

    QAccessibleInterface* parent() const override {
        const int mark = marks(widget());
        if (mark & (cellMark | headerMark)) {
            if (const Place place = placeOf(widget()); place.table) return QAccessible::queryAccessibleInterface(place.tableWidget);
        } else if (mark & controlMark) {
            // Beside its table, not inside the row's first cell: a screen reader reads a cell's
            // children in place of its name.
            if (const Place place = placeOf(widget()); place.table)
                if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(place.tableWidget))
                    return table->parent();
        }
        return QAccessibleWidget::parent();
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if ((button() || RowKeys::of(widget())) && widget()->isEnabled() && !names.contains(pressAction()))
            names << pressAction();
        if (RowKeys::of(widget())) names << showMenuAction();
        for (const QWidget* command : cellCommands(widget())) names << actionName(command);
        return names;
    }

    // An action runs once the screen reader's call has its answer, as a stock button's does: what
    // it opens (a window, a menu) may take a while on a loaded machine, and the call would time out.
    void doAction(const QString& name) override {
        if (RowKeys* keys = RowKeys::of(widget()); keys && widget()->isEnabled()) {
            if (name == pressAction()) return later(keys, [keys] { keys->activate(); });
            if (name == showMenuAction()) return later(keys, [keys] { keys->openMenu(); });
        }
        for (QWidget* command : cellCommands(widget())) {
            if (auto* b = qobject_cast<QAbstractButton*>(command); b && actionName(command) == name)
                return later(b, [b] { b->click(); });
        }
        if (QAbstractButton* b = button(); b && b->isEnabled() && name == pressAction())
            return later(b, [b] { b->click(); });
        QAccessibleWidget::doAction(name);
    }

    int childCount() const override { return int(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> all = children();
        if (index < 0 || size_t(index) >= all.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(all[size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const QObject* object = child->object();
        if (const AccessibleTable* grid = source(); grid && object && object->isWidgetType()) {
            // Straight from where the cell stands, rather than through every cell before it.
            const Place place = placeOf(static_cast<const QWidget*>(object));
            const int columns = grid->tableColumnCount();
            const int headers = hasHeaders(*grid) ? columns : 0;
            if (place.table == grid && place.row < 0 && place.column >= 0 && headers) return place.column;
            if (place.table == grid && place.row >= 0 && place.column >= 0 && (marks(static_cast<const QWidget*>(object)) & cellMark))
                return headers + place.row * columns + place.column;
        }
        const std::vector<QWidget*> all = children();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == object) return int(i);
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        if (isCombined(widget())) return nullptr;
        if (source()) {
            // The cell that has the focus, or holds the widget that has it.
            for (QWidget* w = QApplication::focusWidget(); w && w != widget(); w = w->parentWidget()) {
                if ((marks(w) & cellMark) && placeOf(w).tableWidget == widget()) return QAccessible::queryAccessibleInterface(w);
            }
            return nullptr;
        }
        return QAccessibleWidget::focusChild();
    }

    // The table.
    QAccessibleInterface* caption() const override {
        QWidget* caption = source()->tableCaption();
        return caption ? QAccessible::queryAccessibleInterface(caption) : nullptr;
    }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        const AccessibleTable* grid = source();
        if (row < 0 || column < 0 || row >= grid->tableRowCount() || column >= grid->tableColumnCount()) return nullptr;
        QWidget* cell = grid->tableCell(row, column);
        return cell ? QAccessible::queryAccessibleInterface(cell) : nullptr;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override {
        const AccessibleTable* grid = source();
        if (QWidget* header = grid->tableColumnHeader(column)) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(header);
            return iface ? iface->text(QAccessible::Name) : QString();
        }
        return grid->tableColumnTitle(column);
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return source()->tableColumnCount(); }
    int rowCount() const override { return source()->tableRowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // A cell.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        const Place place = placeOf(widget());
        QWidget* header = place.table ? place.table->tableColumnHeader(place.column) : nullptr;
        if (!header) return {};
        return {QAccessible::queryAccessibleInterface(header)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return placeOf(widget()).column; }
    int rowIndex() const override { return placeOf(widget()).row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override {
        const Place place = placeOf(widget());
        return place.table ? QAccessible::queryAccessibleInterface(place.tableWidget) : nullptr;
    }

private:
    static void later(QObject* target, std::function<void()> run) {
        QMetaObject::invokeMethod(target, std::move(run), Qt::QueuedConnection);
    }
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
    const AccessibleTable* source() const { return dynamic_cast<const AccessibleTable*>(widget()); }

    // What this element reads as its children, in reading order.
    std::vector<QWidget*> children() const {
        std::vector<QWidget*> out;
        if (isCombined(widget())) return out;
        if (const AccessibleTable* grid = source()) {
            const int columns = grid->tableColumnCount();
            const int rowCount = grid->tableRowCount();
            if (hasHeaders(*grid))
                for (int c = 0; c < columns; ++c) out.push_back(grid->tableColumnHeader(c));
            out.reserve(out.size() + size_t(rowCount * columns));
            for (int r = 0; r < rowCount; ++r)
                for (int c = 0; c < columns; ++c) out.push_back(grid->tableCell(r, c));
            for (QWidget* w : shownTrailing(*grid)) out.push_back(w);
            return out;
        }
        if (marks(widget()) & cellMark) return out;
        for (QWidget* w : shownChildren(widget())) {
            out.push_back(w);
            if (const auto* table = dynamic_cast<const AccessibleTable*>(w))
                for (QWidget* control : controlsAfter(*table)) out.push_back(control);
        }
        return out;
    }
};

// Qt tells a window's losing the window system's focus to one of the app's popups (a menu, the
// popover), and its getting it back as the popup closes, as the window's deactivation and
// activation, which a screen reader reads as the window coming up again. Those focus changes never
// reach the window; its focus widget's own focus events still tell where the focus is.
class PopupFocusFilter : public QObject {
public:
    explicit PopupFocusFilter(QGuiApplication* app) : QObject(app) {
        // A popup that closed as the app lost the focus gives it back to no window of ours: the
        // window's next activation is a real one.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) covered_.clear();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) || !watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->type() == Qt::Popup) return false;
        const bool toPopup = static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
        if (event->type() == QEvent::FocusOut) {
            if (!toPopup) return false;
            covered_.append(window);
            return true;
        }
        covered_.removeAll(nullptr);
        // Back from a popup, whether or not Qt can still tell (the popup may be gone by now).
        return covered_.removeAll(window) > 0 || toPopup;
    }

private:
    QList<QPointer<QWindow>> covered_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class up the chain: we decide at the most derived one.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* own = dynamic_cast<OwnInterface*>(widget)) return own->makeAccessibleInterface();
    const bool ours = marks(widget) != 0 || widget->property(roleProperty).isValid() ||
                      widget->property(selectedProperty).isValid() ||
                      dynamic_cast<const AccessibleText*>(widget) || dynamic_cast<const AccessibleTable*>(widget) ||
                      isOwnWidget(widget);
    return ours ? new KitAccessible(widget) : nullptr;
}

// What announce() shows: a notification of a window that stands among no one's children, so that no
// walk of the tree meets it, and whose showing a screen reader reads.
class Announcement : public QAccessibleInterface {
public:
    Announcement(QWidget* window, const QString& text) : window_(window), text_(text) {}

    bool isValid() const override { return window_; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? text_ : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !window_;
        return state;
    }

private:
    QPointer<QWidget> window_;
    QString text_;
};

// Keeps a window's last announcement while the window lives. Each is a new object: a screen reader
// keeps an object's name once read, and Qt can tell it of no change to one.
class AnnouncementHolder : public QObject {
public:
    static constexpr char name[] = "vantorix.announcement";
    explicit AnnouncementHolder(QWidget* window) : QObject(window), window_(window) { setObjectName(name); }
    ~AnnouncementHolder() override { forget(); }

    QAccessibleInterface* replace(const QString& text) {
        forget();
        auto* made = new Announcement(window_, text);
        id_ = QAccessible::registerAccessibleInterface(made);
        return made;
    }

private:
    void forget() {
        if (id_) QAccessible::deleteAccessibleInterface(*id_);
        id_.reset();
    }

    QWidget* window_;
    std::optional<QAccessible::Id> id_;
};

void collect(const QWidget* widget, const QWidget* root, QStringList& parts) {
    for (QWidget* child : shownChildren(widget)) {
        if (!child->isVisibleTo(root)) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        if (!iface) continue;
        const bool leaf = iface->childCount() == 0 || isCombined(child) || !child->accessibleName().isEmpty() ||
                          dynamic_cast<const AccessibleText*>(child);
        if (!leaf) {
            collect(child, root, parts);
            continue;
        }
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (!name.isEmpty()) parts << name;
    }
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->installEventFilter(new PopupFocusFilter(app));
        return true;
    }();
    Q_UNUSED(installed);
}

void setCombined(QWidget* widget, bool combined) {
    install();
    setMark(widget, combinedMark, combined);
}

void setHidden(QWidget* widget, bool hidden) {
    install();
    setMark(widget, hiddenMark, hidden);
}

void setRole(QWidget* widget, QAccessible::Role role) {
    install();
    widget->setProperty(roleProperty, int(role));
}

void setSelected(QWidget* widget, bool selected) {
    install();
    const QVariant was = widget->property(selectedProperty);
    if (was.isValid() && was.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

bool isCombined(const QWidget* widget) {
    return marks(widget) & combinedMark;
}

bool isHidden(const QWidget* widget) {
    return marks(widget) & hiddenMark;
}

void setTableCell(QWidget* cell) {
    install();
    setMark(cell, cellMark, true);
}

void setColumnHeader(QWidget* header, QWidget* table) {
    install();
    header->setProperty(headerOfProperty, QVariant::fromValue(static_cast<QObject*>(table)));
    // A header may outlive its table.
    QObject::connect(table, &QObject::destroyed, header, [header] { header->setProperty(headerOfProperty, QVariant()); });
    setMark(header, headerMark, true);
}

void setRowControl(QWidget* control, const QString& action) {
    install();
    if (!action.isEmpty()) control->setProperty(rowActionProperty, action);
    setMark(control, controlMark, true);
}

void tableChanged(QWidget* table) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(table, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void nameChanged(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announce(QWidget* widget, const QString& text) {
    if (!widget || text.isEmpty() || !QAccessible::isActive()) return;
    QWidget* window = widget->window();
    auto* holder = dynamic_cast<AnnouncementHolder*>(
        window->findChild<QObject*>(AnnouncementHolder::name, Qt::FindDirectChildrenOnly));
    if (!holder) holder = new AnnouncementHolder(window);
    QAccessibleEvent shown(holder->replace(text), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void tellMenuFocus() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->activeAction() || !QAccessible::isActive()) return;
    QAccessibleEvent event(menu, QAccessible::Focus);
    event.setChild(int(menu->actions().indexOf(menu->activeAction())));
    QAccessible::updateAccessibility(&event);
}

void tellFocusReturned() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !QAccessible::isActive() || !focused->isVisible() || !focused->window()->isActiveWindow()) return;
    // Another popup still open over the widget's window keeps the keys (a submenu's parent menu).
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != focused->window()) return;
    QAccessibleEvent event(focused, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

QString joinedText(const QWidget* widget) {
    if (const auto* source = dynamic_cast<const AccessibleText*>(widget)) return source->accessibleText();
    QStringList parts;
    collect(widget, widget, parts);
    return parts.join(QStringLiteral(", "));
}

}  // namespace Accessibility
