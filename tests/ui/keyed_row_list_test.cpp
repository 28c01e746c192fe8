// The keyed row list the app lists share: which widget a key gets across a refresh, where the focus
// goes, which rows pass from one key to another, and what Tab and the arrows reach. Keys are letters;
// a list is written as a string of them.

#include "ui/common/KeyedRowList.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

namespace {

// A row that takes the focus from a click, as the table's do, with stops of its own for the arrows.
class TestRow : public QWidget {
public:
    TestRow(QWidget* parent, int stopCount) : QWidget(parent) {
        setFocusPolicy(Qt::ClickFocus);
        setFixedHeight(12);
        auto* layout = new QHBoxLayout(this);
        for (int i = 0; i < stopCount; ++i) {
            auto* stop = new QLineEdit(this);
            stop->setFocusPolicy(Qt::ClickFocus);
            layout->addWidget(stop);
            stops.push_back(stop);
        }
    }
    std::vector<QWidget*> stops;
    bool held = false;
};

using List = KeyedRowList<QString, TestRow>;

std::vector<QString> keysOf(const QString& letters) {
    std::vector<QString> keys;
    for (const QChar letter : letters) keys.emplace_back(letter);
    return keys;
}

// A window with a field above the list's layout, which ends in a stretch.
struct Host {
    Host() {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setFocusPolicy(Qt::ClickFocus);  // so only the list moves the focus to it
        column->addWidget(field);
        layout = new QVBoxLayout;
        layout->addStretch(1);
        column->addLayout(layout, 1);
        window.resize(300, 400);
        window.show();
        window.activateWindow();
        uitest::drainEvents();
        list.setLayout(layout);
    }
    List::Options& options() { return list.options(); }
    // Rows of keys in `stops` get that many stops of their own; each row is named by the key it is
    // filled for.
    void show(const QString& letters, bool settle = true) {
        const std::vector<QString> keys = keysOf(letters);
        list.update(
            keys,
            [this](const QString& key, size_t) {
                ++made;
                return new TestRow(&window, stops.count(key) ? stops[key] : 0);
            },
            [&keys](TestRow* row, size_t i) { row->setObjectName(keys[i]); });
        if (settle) uitest::drainEvents();
    }
    TestRow* row(QChar key) const { return list.row(QString(key)); }
    // The key of the row that has the focus, "*" for the field, "-" for nothing.
    std::string focused() const {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) return "-";
        if (focus == field) return "*";
        for (; focus; focus = focus->parentWidget())
            if (auto* row = dynamic_cast<TestRow*>(focus)) return row->objectName().toStdString();
        return "?";
    }

    QWidget window;
    QLineEdit* field;
    QVBoxLayout* layout;
    List list;
    std::map<QString, int> stops;
    int made = 0;
};

TEST(KeyedRowList, KeysThatStayKeepTheirWidgetsAndTheOthersComeAndGo) {
    const std::pair<QString, QString> cases[] = {
        {"abc", "abc"}, {"abc", "cab"}, {"abc", "abcd"}, {"abc", "xbz"}, {"abc", ""}, {"", "ab"}, {"abcd", "dxb"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE((before + " -> " + after).toStdString());
        Host host;
        host.show(before);
        std::map<QChar, QPointer<TestRow>> old;
        for (const QChar key : before) old[key] = host.row(key);
        const int madeBefore = host.made;

        host.show(after, false);
        // Gone rows are hidden at once and deleted later: one may be the row whose click led here.
        for (const auto& [key, row] : old) {
            if (after.contains(key)) continue;
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->isHidden());
        }
        uitest::drainEvents();

        ASSERT_EQ(host.list.size(), size_t(after.size()));
        ASSERT_EQ(host.layout->count(), after.size() + 1) << "the rows, then the stretch";
        EXPECT_TRUE(host.layout->itemAt(int(after.size()))->spacerItem());
        int fresh = 0;
        for (int i = 0; i < after.size(); ++i) {
            TestRow* row = host.list.rows()[size_t(i)];
            EXPECT_EQ(host.layout->itemAt(i)->widget(), row) << "in the list's order";
            EXPECT_EQ(host.row(after[i]), row);
            EXPECT_TRUE(row->isVisible());
            EXPECT_EQ(row->objectName(), after[i]);
            if (old.count(after[i])) {
                EXPECT_EQ(row, old[after[i]].data()) << "a key that stays keeps its widget";
            } else {
                ++fresh;
                for (const auto& [key, gone] : old) EXPECT_NE(row, gone.data()) << "a new key gets a new widget";
            }
        }
        EXPECT_EQ(host.made - madeBefore, fresh);
        for (const auto& [key, row] : old) EXPECT_EQ(bool(row), after.contains(key));
    }
}

TEST(KeyedRowList, TheFocusStaysWithItsKeyOrGoesWhereTheListSays) {
    using Lost = List::LostFocus;
    struct Case {
        QString before;
        QChar focused;
        QString after;
        Lost lost;
        std::string expected;
    };
    const Case cases[] = {
        {"abcd", 'b', "dcba", Lost::samePlace, "b"},  // it moves with its key
        {"abcd", 'b', "acd", Lost::samePlace, "c"},   // the row now where it stood
        {"abcd", 'd', "xab", Lost::samePlace, "b"},   // the last row, when the list got shorter
        {"ab", 'a', "", Lost::samePlace, "*"},        // an emptied list hands it on
        {"abcd", 'b', "dcba", Lost::nowhere, "b"},
        {"abcd", 'b', "acd", Lost::nowhere, "-"},     // as a deleted row would
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.before + " -> " + c.after).toStdString());
        Host host;
        host.options().lostFocus = c.lost;
        host.options().focusWhenEmpty = [&host] { host.field->setFocus(Qt::OtherFocusReason); };
        host.show(c.before);
        host.row(c.focused)->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(host.focused(), QString(c.focused).toStdString());
        std::vector<QWidget*> landed;
        const auto logged = QObject::connect(qApp, &QApplication::focusChanged, &host.window,
                                             [&landed](QWidget*, QWidget* now) { landed.push_back(now); });
        host.show(c.after);
        QObject::disconnect(logged);
        EXPECT_EQ(host.focused(), c.expected);
        // Straight from the row that had it to the one that takes it: no widget in between.
        if (c.lost == Lost::samePlace && c.expected != QString(c.focused).toStdString()) {
            EXPECT_EQ(landed.size(), 1u);
        }
    }

    // An item that went on under another key takes the focus with it.
    {
        Host host;
        host.options().successor = [](const TestRow& left, const std::vector<QString>& keys) -> std::optional<size_t> {
            const auto at = std::find(keys.begin(), keys.end(), left.objectName().toUpper());
            if (at == keys.end()) return std::nullopt;
            return size_t(at - keys.begin());
        };
        host.show("abcd");
        host.row('c')->setFocus(Qt::MouseFocusReason);
        host.show("Cabd");
        EXPECT_EQ(host.focused(), "C");
    }

    // A widget inside the row holds the focus for it.
    Host host;
    host.stops = {{"b", 1}};
    host.show("abc");
    host.row('b')->stops.front()->setFocus(Qt::MouseFocusReason);
    host.show("ac");
    EXPECT_EQ(host.focused(), "c");
}

TEST(KeyedRowList, RowsPassFromKeysThatLeftToKeysThatCameWhereTheListAllows) {
    struct Case {
        QString before;
        QString after;
        QChar held;     // a row that keeps its key, as the one under the pointer
        QChar focused;
        QString from;   // per key after: whose widget it got, "+" a new one
    };
    const Case cases[] = {
        {"pABC", "pAXY", {}, {}, "pABC"},   // the first to leave passes to the first to come
        {"ABC", "YXA", {}, {}, "BCA"},
        {"pABC", "pAXY", 'B', {}, "pAC+"},  // a held row does not pass
        {"pABC", "pAXY", {}, 'B', "pAC+"},  // nor does the focused one
        {"pAB", "qAB", {}, {}, "+AB"},      // lower-case keys never share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.before + " -> " + c.after).toStdString());
        Host host;
        host.options().sharesRows = [](const QString& key) { return key == key.toUpper(); };
        host.options().keepsRow = [](const TestRow& row) { return row.held; };
        host.show(c.before);
        std::map<QChar, QPointer<TestRow>> old;
        for (const QChar key : c.before) old[key] = host.row(key);
        if (!c.held.isNull()) host.row(c.held)->held = true;
        if (!c.focused.isNull()) host.row(c.focused)->setFocus(Qt::MouseFocusReason);
        const int madeBefore = host.made;

        host.show(c.after);
        for (int i = 0; i < c.after.size(); ++i) {
            TestRow* row = host.row(c.after[i]);
            EXPECT_EQ(row->objectName(), c.after[i]);
            if (c.from[i] == '+')
                for (const auto& [key, gone] : old) EXPECT_NE(row, gone.data());
            else
                EXPECT_EQ(row, old[c.from[i]].data()) << "key " << c.after[i].toLatin1();
        }
        EXPECT_EQ(host.made - madeBefore, c.from.count('+'));
        for (const auto& [key, row] : old) EXPECT_EQ(bool(row), c.from.contains(key)) << "the rest retire";
    }
}

TEST(KeyedRowList, TabAndTheArrowsFollowTheListsOrder) {
    // One stop for the list: Tab enters at the current row, the first until another takes the focus.
    {
        Host host;
        host.options().tabStops = List::TabStops::oneForList;
        host.show("abc");
        EXPECT_EQ(host.list.current(), host.row('a'));
        EXPECT_EQ(host.row('a')->focusPolicy(), Qt::StrongFocus);
        host.list.setCurrent(host.row('c'));
        EXPECT_EQ(host.row('a')->focusPolicy(), Qt::ClickFocus);
        EXPECT_EQ(host.row('c')->focusPolicy(), Qt::StrongFocus);
        host.show("cb");
        EXPECT_EQ(host.list.current(), host.row('c')) << "kept with its key";
        host.show("ba");
        EXPECT_EQ(host.list.current(), host.row('b'));

        host.row('b')->setFocus(Qt::MouseFocusReason);
        host.list.move(host.row('b'), RowKeys::Move::next);
        EXPECT_EQ(host.focused(), "a");
        host.list.move(host.row('a'), RowKeys::Move::next);
        EXPECT_EQ(host.focused(), "a") << "no further than the end";
        host.list.move(host.row('a'), RowKeys::Move::first);
        EXPECT_EQ(host.focused(), "b");
    }
    // The first row is current until the user chooses one, whichever row is first.
    {
        Host host;
        host.options().tabStops = List::TabStops::oneForList;
        host.show("abc");
        host.show("cab");
        EXPECT_EQ(host.list.current(), host.row('c'));
        EXPECT_EQ(host.row('c')->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(host.row('a')->focusPolicy(), Qt::ClickFocus);
    }
    // A page: as far as the rows within the list's height, and at least one row.
    {
        Host host;
        host.show("abcdefgh");
        host.row('a')->setFocus(Qt::MouseFocusReason);
        host.list.move(host.row('a'), RowKeys::Move::pageDown);
        EXPECT_EQ(host.focused(), "h") << "all of them fit";
        host.list.move(host.row('h'), RowKeys::Move::pageUp);
        EXPECT_EQ(host.focused(), "a");
        host.list.move(host.row('a'), RowKeys::Move::last);
        EXPECT_EQ(host.focused(), "h");
        host.list.move(host.row('h'), RowKeys::Move::previous);
        EXPECT_EQ(host.focused(), "g");
    }
    // Each row a stop through its first widget: Tab follows the new order after a refresh.
    {
        Host host;
        host.options().tabStops = List::TabStops::eachRow;
        host.options().focusWidget = [](TestRow* row) { return row->stops.front(); };
        host.stops = {{"a", 1}, {"b", 1}, {"c", 1}};
        host.show("abc");
        host.show("cab");
        EXPECT_EQ(host.row('c')->stops.front()->nextInFocusChain(), host.row('a')->stops.front());
        EXPECT_EQ(host.row('a')->stops.front()->nextInFocusChain(), host.row('b')->stops.front());
    }
    // Rows with several stops, or none: the arrows walk the stops across rows.
    {
        Host host;
        host.options().stepWidgets = [](TestRow* row, std::vector<QWidget*>& out) {
            out.insert(out.end(), row->stops.begin(), row->stops.end());
        };
        host.stops = {{"a", 2}, {"b", 0}, {"c", 1}};
        host.show("abc");
        const std::vector<QWidget*> walk{host.row('a')->stops[0], host.row('a')->stops[1], host.row('c')->stops[0]};
        walk[0]->setFocus(Qt::MouseFocusReason);
        for (size_t i = 1; i < walk.size(); ++i) {
            host.list.move(QApplication::focusWidget(), RowKeys::Move::next);
            EXPECT_EQ(QApplication::focusWidget(), walk[i]);
        }
        host.list.move(QApplication::focusWidget(), RowKeys::Move::previous);
        EXPECT_EQ(QApplication::focusWidget(), walk[1]);
    }
}

}  // namespace
