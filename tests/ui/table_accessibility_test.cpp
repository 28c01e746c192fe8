// The app lists as assistive technology reads them through Qt's accessibility API, which its AT-SPI
// bridge turns into the Table interface: the process table, the popover's app list and a timeline
// card's culprits are tables with row and column counts, header cells inside the table, cells that
// know their row, column and header, children in the order the rows stand and no hidden or spare
// row among them; the sort column and the pinned apps say so.

#include "ui/TableTestSupport.h"
#include "localization/LocalizedText.h"
#include "metrics/MemoryMetrics.h"
#include "ui/common/Buttons.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverProcessRow.h"

#include <QAccessible>
#include <QLineEdit>

namespace {

using popovertest::Languages;

// The tables under `iface`, depth first, as a screen reader reaches them through the tree.
void findTables(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out) {
    if (!iface || !iface->isValid() || iface->state().invisible) return;
    if (iface->tableInterface()) out.push_back(iface);
    for (int i = 0; i < iface->childCount(); ++i) findTables(iface->child(i), out);
}

std::vector<QAccessibleInterface*> tablesIn(QWidget& window) {
    std::vector<QAccessibleInterface*> out;
    findTables(QAccessible::queryAccessibleInterface(&window), out);
    return out;
}

QString nameOf(QAccessibleInterface* iface) {
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Row `row` as a screen reader reads a row of a table: its cells' names in the columns' order.
QStringList readRow(QAccessibleInterface* table, int row) {
    QStringList cells;
    for (int c = 0; c < table->tableInterface()->columnCount(); ++c) cells << nameOf(table->tableInterface()->cellAt(row, c));
    return cells;
}

// What every table must hold to: its children are its header cells (when it has them), then its
// cells row by row, each cell knowing its place and header and reached back from the table, the rows
// standing top to bottom, and nothing hidden among them.
void checkStructure(QAccessibleInterface* table, bool headers) {
    QAccessibleTableInterface* grid = table->tableInterface();
    ASSERT_TRUE(grid);
    const int columns = grid->columnCount();
    const int rows = grid->rowCount();
    ASSERT_GT(columns, 1);
    const int headerCount = headers ? columns : 0;
    ASSERT_GE(table->childCount(), headerCount + rows * columns);
    for (int c = 0; c < headerCount; ++c) {
        QAccessibleInterface* header = table->child(c);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(header->parent(), table) << "the headers stand inside the table";
        EXPECT_EQ(grid->columnDescription(c), header->text(QAccessible::Name));
    }
    int previousTop = INT_MIN;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
            QAccessibleInterface* cell = grid->cellAt(r, c);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            EXPECT_FALSE(cell->state().invisible) << "no hidden row";
            EXPECT_EQ(cell->parent(), table);
            const int index = headerCount + r * columns + c;
            EXPECT_EQ(table->indexOfChild(cell), index);
            EXPECT_EQ(table->child(index), cell);
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            ASSERT_TRUE(place);
            EXPECT_EQ(place->rowIndex(), r);
            EXPECT_EQ(place->columnIndex(), c);
            EXPECT_EQ(place->table(), table);
            if (headers) {
                ASSERT_EQ(place->columnHeaderCells().size(), 1);
                EXPECT_EQ(place->columnHeaderCells().front(), table->child(c));
            }
        }
        const int top = grid->cellAt(r, 0)->rect().top();
        EXPECT_GT(top, previousTop) << "row " << r << " stands below the one before";
        previousTop = top;
    }
    for (int i = 0; i < table->childCount(); ++i) EXPECT_FALSE(table->child(i)->state().invisible) << "child " << i;
}

struct Chinese {
    Languages zh;
};
struct BusyWindow : Chinese, tabletest::BusyWindow {
    explicit BusyWindow(HealthReport r) : tabletest::BusyWindow(std::move(r), zh) {}
};

QAccessibleInterface* processTable(BusyWindow& w) {
    const std::vector<QAccessibleInterface*> tables = tablesIn(w.window);
    EXPECT_EQ(tables.size(), 1u) << "the process table, and no other";
    return tables.empty() ? nullptr : tables.front();
}

TEST(TableAccessibility, TheProcessTableReadsAsATableOfItsColumnsAndRows) {
    BusyWindow w(dashtest::busyTableReport(22));
    QAccessibleInterface* table = processTable(w);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(nameOf(table), L(QStringLiteral("正在运行的应用")));
    QAccessibleTableInterface* grid = table->tableInterface();
    EXPECT_EQ(grid->columnCount(), 5);
    EXPECT_EQ(grid->rowCount(), 22) << "two pinned apps and twenty families";
    EXPECT_EQ(table->childCount(), 5 + 22 * 5);
    checkStructure(table, true);

    const QStringList titles{L(QStringLiteral("应用")), QStringLiteral("CPU"), L(QStringLiteral("内存")),
                             L(QStringLiteral("磁盘")), L(QStringLiteral("网络"))};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->columnDescription(c), titles[c]);

    // A row reads as its app and its figures, in the columns' order, as on screen.
    const std::vector<ProcessRow*> families = w.table->processRows();
    for (const size_t i : {size_t(0), size_t(7), families.size() - 1}) {
        const ProcessRow* row = families[i];
        const QStringList expected{row->nameLabel()->text() + QStringLiteral(", ") + row->pidLabel()->text(),
                                   row->cpuCell()->text(), row->memoryCell()->text(), row->diskCell()->text(),
                                   row->networkCell()->text()};
        EXPECT_EQ(readRow(table, int(2 + i)), expected);
    }
    // Its first cell offers the row's buttons as actions, by their names, and holds nothing a
    // screen reader would read in place of its name.
    QAccessibleInterface* first = grid->cellAt(2, 0);
    EXPECT_EQ(first->childCount(), 0);
    const QStringList actions = first->actionInterface()->actionNames();
    for (const QString& action : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction(),
                                  L(QStringLiteral("关注此应用")), L(QStringLiteral("在访达中显示"))})
        EXPECT_TRUE(actions.contains(action)) << action.toStdString();

    // The sort column's header is checked; pinned apps say they are pinned.
    for (int c = 1; c < 5; ++c) {
        EXPECT_TRUE(table->child(c)->state().checkable);
        EXPECT_EQ(bool(table->child(c)->state().checked), c == 1) << "sorted by CPU";
    }
    EXPECT_FALSE(table->child(0)->state().checkable) << "no sort by name";
    w.table->columnHeader(ProcessSortKey::disk)->click();
    uitest::drainEvents();
    EXPECT_TRUE(table->child(3)->state().checked);
    EXPECT_FALSE(table->child(1)->state().checked);
    const QString pinned = L(QStringLiteral("已关注"));
    // Their state after the figures, as the row is read: in the description of the app's cell.
    const auto description = [&](int r) { return grid->cellAt(r, 0)->text(QAccessible::Description); };
    EXPECT_TRUE(nameOf(grid->cellAt(0, 0)).startsWith(QStringLiteral("Firefox"))) << "by its app first";
    EXPECT_FALSE(nameOf(grid->cellAt(0, 0)).contains(pinned));
    EXPECT_TRUE(description(0).startsWith(pinned)) << description(0).toStdString();
    EXPECT_TRUE(description(1).startsWith(pinned));
    EXPECT_FALSE(description(2).contains(pinned));

    // The focused row is the table's focused cell.
    w.table->processRows().at(3)->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* focused = table->focusChild();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused, grid->cellAt(5, 0));
    EXPECT_TRUE(focused->state().focused);

    // No row of the table stands outside it.
    std::vector<QAccessibleInterface*> everything{QAccessible::queryAccessibleInterface(&w.window)};
    for (size_t i = 0; i < everything.size(); ++i) {
        QAccessibleInterface* node = everything[i];
        EXPECT_NE(node->role(), QAccessible::Row) << "cells stand in the table, not in rows beside it";
        for (int c = 0; c < node->childCount(); ++c)
            if (QAccessibleInterface* child = node->child(c); child && !child->state().invisible) everything.push_back(child);
    }
}

TEST(TableAccessibility, ScreenOrderHoldsAfterAReorderAndASearchWithNoSpareRows) {
    BusyWindow w(dashtest::busyTableReport(40));
    QAccessibleInterface* table = processTable(w);
    ASSERT_TRUE(table);
    const auto shownInTable = [&] {
        QStringList names;
        for (int r = 0; r < table->tableInterface()->rowCount(); ++r) {
            const QString cell = nameOf(table->tableInterface()->cellAt(r, 0));
            names << cell.left(cell.indexOf(QStringLiteral(", ")));
        }
        return names;
    };

    // The last family climbs to the top and others leave: rows pass between apps.
    ProcessRow* last = w.table->processRows().back();
    w.familyOf(last->process().displayName)->cpu = 900;
    w.drop(QStringLiteral("App 1"));
    w.drop(QStringLiteral("App 2"));
    w.refresh();
    checkStructure(table, true);
    EXPECT_EQ(shownInTable(), w.shownNames());
    EXPECT_EQ(shownInTable().at(2), w.table->processRows().front()->process().displayName);

    // A search keeps spare rows for the next one; none of them is in the table.
    w.table->searchField()->setText(QStringLiteral("App 1"));
    emit w.table->searchField()->textEdited(QStringLiteral("App 1"));
    uitest::drainEvents();
    const int rows = int(w.table->pinnedRows().size() + w.table->processRows().size());
    ASSERT_LT(w.table->processRows().size(), 20u);
    EXPECT_EQ(table->tableInterface()->rowCount(), rows);
    EXPECT_EQ(table->childCount(), 5 + rows * 5);
    checkStructure(table, true);
    EXPECT_EQ(shownInTable(), w.shownNames());

    // Nothing found: the pinned rows, then the line that says so.
    w.table->searchField()->setText(QStringLiteral("no such app"));
    emit w.table->searchField()->textEdited(QStringLiteral("no such app"));
    uitest::drainEvents();
    EXPECT_EQ(table->tableInterface()->rowCount(), 2);
    ASSERT_EQ(table->childCount(), 5 + 2 * 5 + 1);
    EXPECT_EQ(nameOf(table->child(table->childCount() - 1)), L(QStringLiteral("没有找到这个应用。按回车可关注它，打开后会显示在最上面。")));
}

TEST(TableAccessibility, ThePopoverListAndTheCulpritsReadAsTables) {
    for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
        Languages languages(language);
        popovertest::PopoverState state(popovertest::busyReport());
        MenuBarPopoverView view(state.snap, state.menuBarState, languages.controller);
        view.show();
        uitest::drainEvents();
        std::vector<QAccessibleInterface*> tables = tablesIn(view);
        ASSERT_EQ(tables.size(), 1u);
        QAccessibleInterface* list = tables.front();
        EXPECT_EQ(nameOf(list), L(QStringLiteral("用得最多的应用")));
        const std::vector<PopoverProcessRow*> rows = view.processRows();
        ASSERT_EQ(list->tableInterface()->rowCount(), int(rows.size()));
        EXPECT_EQ(list->tableInterface()->columnCount(), 2);
        EXPECT_EQ(list->tableInterface()->columnDescription(0), L(QStringLiteral("应用")));
        EXPECT_EQ(list->tableInterface()->columnDescription(1), QStringLiteral("CPU"));
        checkStructure(list, false);
        for (size_t r = 0; r < rows.size(); ++r)
            EXPECT_EQ(readRow(list, int(r)), QStringList({rows[r]->process().displayName, rows[r]->valueText()}));
        QAccessibleInterface* first = list->tableInterface()->cellAt(0, 0);
        EXPECT_EQ(first->childCount(), 0);
        EXPECT_TRUE(first->actionInterface()->actionNames().contains(L(QStringLiteral("查看实时指标"))));

        // Another sort: the rows reorder and read their new values.
        state.snap.setSort(ProcessSortKey::memory);
        uitest::drainEvents();
        EXPECT_EQ(list->tableInterface()->columnDescription(1), L(QStringLiteral("内存")));
        checkStructure(list, false);
        for (size_t r = 0; r < view.processRows().size(); ++r)
            EXPECT_EQ(readRow(list, int(r)).join(u'|'),
                      view.processRows()[r]->process().displayName + u'|' + view.processRows()[r]->valueText());

        tabletest::ShownTimeline shown(languages);
        tables = tablesIn(shown.window);
        ASSERT_FALSE(tables.empty());
        int culprits = 0;
        for (QAccessibleInterface* card : tables) {
            SCOPED_TRACE(nameOf(card).toStdString());
            EXPECT_EQ(card->tableInterface()->columnCount(), 3);
            checkStructure(card, false);
            for (int r = 0; r < card->tableInterface()->rowCount(); ++r, ++culprits) {
                auto* row = qobject_cast<CulpritProcessRow*>(card->tableInterface()->cellAt(r, 0)->object());
                ASSERT_TRUE(row);
                const QString name = row->culprit().isApp ? row->culprit().summary() + row->processCountText()
                                                          : nameOf(card->tableInterface()->cellAt(r, 0));
                EXPECT_EQ(readRow(card, r), QStringList({name, row->cpuText(), MemoryMetrics::formatBytes(row->culprit().footprintBytes)}));
                EXPECT_TRUE(nameOf(card->tableInterface()->cellAt(r, 0)).contains(row->culprit().displayName()));
                EXPECT_EQ(card->tableInterface()->cellAt(r, 0)->childCount(), 0);
                if (row->culprit().isApp) {
                    EXPECT_TRUE(card->tableInterface()->cellAt(r, 0)->actionInterface()->actionNames().contains(
                        CulpritProcessRow::actionTitle(CulpritProcessRow::Action::reveal)));
                }
            }
        }
        EXPECT_GT(culprits, 3);
    }
}

}  // namespace
