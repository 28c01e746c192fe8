// What a screen reader meets as it moves through the app lists: a row's first cell reads its app
// (its buttons are actions of the cell, never children read in place of its name), a menu opened
// from the keys starts on its first item and keeps the reader's focus while rows change under it,
// every event of the timeline is a stop of its own, a selection made from the keys is announced and
// changes what the focused object says, the search field shows where the focus is, and the popover
// opens on its first control with its parts in screen order.

#include "ui/TableTestSupport.h"
#include "ui/common/Accessibility.h"
#include "ui/common/Widgets.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverModel.h"
#include "ui/popover/PopoverProcessRow.h"
#include "ui/timeline/LagTimelineChart.h"
#include "localization/LocalizedText.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <functional>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

using namespace tabletest;
using popovertest::Languages;

QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

QStringList actionsOf(QWidget* widget) {
    QAccessibleActionInterface* actions = accessible(widget)->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// What Qt hands a screen reader while it lives: what each focus event names and each announcement.
// Qt hands over nothing until a screen reader is there, which the platform's side says (as Qt's own
// tests have it say).
class Heard {
public:
    Heard() {
        platform()->setActive(true);
        current_ = this;
        previous_ = QAccessible::installUpdateHandler(&take);
    }
    ~Heard() {
        QAccessible::installUpdateHandler(previous_);
        current_ = nullptr;
        platform()->setActive(false);
    }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    QStringList focused;        // role and name, "menu item: Switch to this app"
    QStringList announcements;  // what a notification that showed said
    // A checked state told, and of what: "CPU: checked", "Memory: not checked".
    std::vector<std::pair<QObject*, QString>> checks;
    QStringList activations;    // a window told active, by name: what AT-SPI sends as its activation
    QList<QObject*> renamed;    // what was told to have a new name

private:
    static QPlatformAccessibility* platform() {
        QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility();
        EXPECT_TRUE(accessibility);
        return accessibility;
    }
    static void take(QAccessibleEvent* event) {
        QAccessibleInterface* iface = event->accessibleInterface();
        if (!current_ || !iface) return;
        if (event->type() == QAccessible::Focus) {
            const QString role = iface->role() == QAccessible::MenuItem ? QStringLiteral("menu item") : QStringLiteral("other");
            current_->focused << role + QStringLiteral(": ") + iface->text(QAccessible::Name);
        }
        if (event->type() == QAccessible::ObjectShow && iface->role() == QAccessible::Notification)
            current_->announcements << iface->text(QAccessible::Name);
        if (event->type() == QAccessible::NameChanged) current_->renamed << iface->object();
        if (event->type() != QAccessible::StateChanged) return;
        const QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (changed.checked)
            current_->checks.emplace_back(iface->object(), iface->text(QAccessible::Name) + (iface->state().checked
                                                                                           ? QStringLiteral(": checked")
                                                                                           : QStringLiteral(": not checked")));
        // Qt's AT-SPI bridge reads a window's state as the event comes: active, it sends "Activate".
        if (changed.active && iface->role() == QAccessible::Window && iface->state().active)
            current_->activations << iface->text(QAccessible::Name);
    }

    static inline Heard* current_ = nullptr;
    QAccessible::UpdateHandler previous_ = nullptr;
};

// Where `widget` stands among its accessible parent's children, or -1.
int placeInParent(QWidget* widget) {
    QAccessibleInterface* iface = accessible(widget);
    QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
    return parent ? parent->indexOfChild(iface) : -1;
}

// A row's first cell, the names of the buttons it offers as actions, and those it must not have
// among its children.
struct FirstCell {
    std::string where;
    QWidget* cell;
    QString name;
    QStringList commands;
};

void expectReadsItsAppAndOffersItsButtons(const FirstCell& c) {
    ASSERT_TRUE(c.cell) << c.where;
    QAccessibleInterface* iface = accessible(c.cell);
    EXPECT_EQ(iface->role(), QAccessible::Cell) << c.where;
    EXPECT_EQ(iface->childCount(), 0) << c.where << ": a screen reader would read the children for the name";
    EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.where;
    const QStringList actions = actionsOf(c.cell);
    for (const QString& command : c.commands)
        EXPECT_TRUE(actions.contains(command)) << c.where << ": no action " << command.toStdString() << " in "
                                               << actions.join(u'|').toStdString();
}

TEST(ScreenReader, ARowsFirstCellReadsItsAppAndOffersItsButtonsAsActions) {
    Languages languages(AppLanguage::en);
    BusyWindow main(dashtest::busyTableReport(8), languages);
    ProcessRow* row = main.table->processRows().front();
    PinnedAppRow* pinned = main.table->pinnedRows().front();

    popovertest::PopoverState busy(popovertest::busyReport());
    MenuBarPopoverView popover(busy.snap, busy.menuBarState, languages.controller);
    popover.show();
    ShownTimeline timeline(languages);
    uitest::drainEvents();
    const PopoverProcessRow* popoverRow = popover.processRows().front();
    CulpritProcessRow* culprit = nullptr;
    for (CulpritProcessRow* r : timeline.appRows()) culprit = culprit ? culprit : r;
    ASSERT_TRUE(culprit);

    const std::vector<FirstCell> cases{
        {"table row", row, row->nameLabel()->text() + QStringLiteral(", ") + row->pidLabel()->text(),
         {L(QStringLiteral("关注此应用")), L(QStringLiteral("在访达中显示"))}},
        // The pin's word comes after the figures, in the row's description.
        {"pinned row", pinned, pinned->nameLabel()->text() + QStringLiteral(", ") + pinned->stateLabel()->text(),
         {L(QStringLiteral("解除关注"))}},
        {"popover row", popoverRow->activateButton(), popoverRow->process().displayName,
         {L(QStringLiteral("查看实时指标"))}},
        {"culprit row", culprit, culprit->culprit().summary() + culprit->processCountText(),
         {L(QStringLiteral("切换至该应用")), L(QStringLiteral("查看实时指标")), L(QStringLiteral("在访达中显示"))}},
    };
    for (const FirstCell& c : cases) expectReadsItsAppAndOffersItsButtons(c);
    // Its description says it is pinned and stays as refreshes come: a screen reader tells every
    // change of the focused row's description.
    const QString pinnedDescription = accessible(pinned)->text(QAccessible::Description);
    EXPECT_TRUE(pinnedDescription.startsWith(L(QStringLiteral("已关注"))));
    main.report = dashtest::busyTableReport(9);
    main.refresh();
    EXPECT_EQ(accessible(main.table->pinnedRows().front())->text(QAccessible::Description), pinnedDescription);

    // The action does what the button does.
    QAccessibleActionInterface* actions = accessible(row)->actionInterface();
    actions->doAction(L(QStringLiteral("关注此应用")));
    uitest::drainEvents();
    EXPECT_EQ(main.pinned, QStringList{row->process().displayName});

    // A button Tab reaches is read alone, away from its row: its name says whose it is. Among the
    // row's actions it goes by its short name.
    EXPECT_EQ(popoverRow->inspectButton()->accessibleName(),
              L(QStringLiteral("查看「%@」的实时指标"), {LocalizedArg::string(popoverRow->process().displayName)}));
    EXPECT_TRUE(popoverRow->inspectButton()->accessibleName().contains(popoverRow->process().displayName));
    for (IconButton* button : culprit->buttons())
        EXPECT_TRUE(button->accessibleName().contains(culprit->culprit().displayName()))
            << button->accessibleName().toStdString();

    // Buttons Tab reaches read right after their table; the others are the pointer's alone.
    QAccessibleInterface* inspect = accessible(popoverRow->inspectButton());
    QAccessibleInterface* table = accessible(popoverRow->activateButton())->parent();
    ASSERT_TRUE(inspect->parent() && table->parent());
    EXPECT_EQ(inspect->parent()->object(), table->parent()->object());
    EXPECT_GT(placeInParent(popoverRow->inspectButton()), table->parent()->indexOfChild(table));
    for (QWidget* button : culprit->buttons()) EXPECT_GE(placeInParent(button), 0) << "a culprit's button left the tree";
    EXPECT_EQ(accessible(row->firstButton())->parent()->indexOfChild(accessible(row->firstButton())), -1)
        << "a row button no key reaches is not in the tree";
}

TEST(ScreenReader, AMenuOpenedFromTheKeysStartsOnItsFirstItem) {
    Languages languages(AppLanguage::en);
    BusyWindow main(dashtest::busyTableReport(8), languages);
    ProcessRow* row = main.focusOn(main.table->processRows().front()->process().displayName);
    ASSERT_TRUE(row);

    for (const auto& [name, k, modifiers] : {std::tuple{"the menu key", Qt::Key_Menu, Qt::NoModifier},
                                             std::tuple{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
        key(k, modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << name;
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->activeAction(), menu->actions().front()) << name;
        menu->close();
        uitest::drainEvents();
    }

    // The row's app leaves while its menu is open: the row in its place takes the window's focus,
    // but the menu keeps the keys, and its item is the focus a screen reader was told of last.
    {
        Heard heard;
        const QString name = row->process().displayName;
        key(Qt::Key_Menu);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        main.drop(name);
        main.refresh();
        ASSERT_EQ(main.rowOf(name), nullptr);
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        ASSERT_FALSE(heard.focused.isEmpty());
        EXPECT_EQ(heard.focused.back().toStdString(), "menu item: " + menu->actions().front()->text().toStdString())
            << heard.focused.join(u'|').toStdString();
        menu->close();
        uitest::drainEvents();
        row = main.focusOn(main.table->processRows().front()->process().displayName);
    }

    // One the pointer opens leaves the pointer to choose.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &click);
    uitest::drainEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->activeAction(), nullptr);
    menu->close();
    uitest::drainEvents();
}

bool hasApp(const LagEventCard* card) {
    std::vector<QWidget*> apps;
    card->appendAppRows(apps);
    return !apps.empty();
}

TEST(ScreenReader, EveryEventIsAStopAndItsSelectionFromTheKeysIsTold) {
    Languages languages(AppLanguage::en);
    ShownTimeline shown(languages);
    LagTimelineWindow& window = shown.window;
    // The newest event blames a process that is no app.
    LagEvent bare = shown.fake.events.front();
    bare.id = QUuid::createUuid();
    for (const LagEvent& e : shown.fake.events) bare.t = std::max(bare.t, e.t.addSecs(60));
    bare.culprits = {LagCulprit(QStringLiteral("cargo"), 9001, 9, 91.5, 820ull << 20, false)};
    shown.fake.events.push_back(bare);
    shown.fake.selectTimelineRange(shown.days30);
    uitest::drainEvents();
    ASSERT_FALSE(window.cards().empty());
    auto* card = const_cast<LagEventCard*>(window.cards().front());
    ASSERT_EQ(card->id(), bare.id);
    ASSERT_FALSE(hasApp(card));

    // A card of its own takes the focus, and Return on it selects its event, which its description
    // then says.
    EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
    card->setFocus(Qt::TabFocusReason);
    uitest::drainEvents();
    ASSERT_EQ(focus(), card);
    EXPECT_EQ(accessible(card)->text(QAccessible::Description), L(QStringLiteral("定位此事件")));
    {
        Heard heard;
        key(Qt::Key_Return);
        EXPECT_EQ(window.selectedEventID(), card->id());
        EXPECT_EQ(accessible(card)->text(QAccessible::Description), L(QStringLiteral("已定位")));
        // Qt would tell a screen reader nothing of it: the window says it.
        EXPECT_EQ(heard.announcements.join(u'|').toStdString(),
                  (L(QStringLiteral("已定位")) + QStringLiteral(" · ") + bare.headline()).toStdString());
    }

    // Up and Down walk cards and apps' rows alike; Home reaches the newest card, whatever it blames.
    key(Qt::Key_Home);
    ASSERT_FALSE(window.cards().empty());
    EXPECT_EQ(focus(), window.cards().front());
    key(Qt::Key_Down);
    std::vector<QWidget*> stops;
    window.cards().front()->appendKeyStops(stops);
    if (stops.size() > 1) {
        EXPECT_EQ(focus(), stops[1]);
    } else {
        EXPECT_EQ(focus(), window.cards()[1]);
    }

    // End reaches the last card, not the last of its apps' rows, whatever the oldest event blames.
    for (LagEvent& e : shown.fake.events)
        if (e.id != bare.id) e.culprits.push_back(LagCulprit(QStringLiteral("Thunderbird"), 5120, 4, 12.5, 640ull << 20, true));
    shown.fake.selectTimelineRange(shown.days30);
    uitest::drainEvents();
    ASSERT_FALSE(window.cards().empty());
    const_cast<LagEventCard*>(window.cards().front())->setFocus(Qt::TabFocusReason);
    key(Qt::Key_End);
    const auto* last = qobject_cast<const LagEventCard*>(focus());
    ASSERT_TRUE(last) << (focus() ? focus()->metaObject()->className() : "nothing");
    EXPECT_EQ(last, window.cards().back()) << "the list's last card, built where it stands";
    EXPECT_TRUE(hasApp(last));

    // The events area, where no key acts, is no stop of its own.
    for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("timeline.events")))
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus);
}

// The timeline's chart, given the focus as Tab gives it.
LagTimelineChart* focusedChart(ShownTimeline& shown) {
    auto* chart = shown.window.findChild<LagTimelineChart*>();
    if (chart) chart->setFocus(Qt::TabFocusReason);
    uitest::drainEvents();
    return chart;
}

TEST(ScreenReader, AMarkerSelectedFromTheKeysSaysItIsLocated) {
    Languages languages(AppLanguage::en);
    ShownTimeline shown(languages);
    LagTimelineChart* chart = focusedChart(shown);
    ASSERT_TRUE(chart);
    QAccessibleInterface* list = accessible(chart);
    ASSERT_GT(list->childCount(), 0);
    QAccessibleInterface* marker = list->child(0);
    const QString before = marker->text(QAccessible::Description);
    EXPECT_FALSE(before.startsWith(L(QStringLiteral("已定位"))));
    key(Qt::Key_Home);
    Heard heard;
    key(Qt::Key_Return);
    marker = list->child(0);
    EXPECT_TRUE(marker->state().selected);
    EXPECT_EQ(marker->text(QAccessible::Description), L(QStringLiteral("已定位")) + QStringLiteral(" · ") + before);
    EXPECT_EQ(heard.announcements.join(u'|').toStdString(),
              (L(QStringLiteral("已定位")) + QStringLiteral(" · ") + marker->text(QAccessible::Name)).toStdString());
    // The announcement stands in no list of children, where a walk of the tree would meet it.
    for (QAccessibleInterface* up = list; up; up = up->parent())
        for (int i = 0; i < up->childCount(); ++i)
            EXPECT_NE(up->child(i)->role(), QAccessible::Notification);

    // Return on the marker already selected changes nothing and says nothing again.
    key(Qt::Key_Return);
    EXPECT_EQ(heard.announcements.size(), 1);
}

// A refresh shows "loading", then the answer with a new event in the slot of the marker that has
// the focus: that marker, the object a screen reader holds as its focus, stays, and no other object
// is told as the focus.
TEST(ScreenReader, ARefreshKeepsTheFocusedMarker) {
    Languages languages(AppLanguage::en);
    ShownTimeline shown(languages);
    LagTimelineChart* chart = focusedChart(shown);
    ASSERT_TRUE(chart);
    key(Qt::Key_End);
    const std::optional<QUuid> focused = chart->currentMarker();
    ASSERT_TRUE(focused);
    QAccessibleInterface* list = accessible(chart);
    QAccessibleInterface* marker = list->child(list->childCount() - 1);
    ASSERT_EQ(marker->state().focused, true);
    const QAccessible::Id held = QAccessible::uniqueId(marker);

    LagTimelineState state = shown.window.state();
    const auto newest = std::find_if(state.snapshot.events.begin(), state.snapshot.events.end(),
                                     [&](const LagEvent& e) { return e.id == *focused; });
    ASSERT_NE(newest, state.snapshot.events.end());
    LagEvent later = *newest;
    later.id = QUuid::createUuid();
    later.t = later.t.addSecs(1);
    ASSERT_EQ(LagChart::slot(later.t, state.snapshot.interval), LagChart::slot(newest->t, state.snapshot.interval));
    const QString headline = newest->headline();
    state.snapshot.events.insert(newest + 1, later);

    Heard heard;
    state.isLoading = true;
    shown.window.display(state);
    state.isLoading = false;
    shown.window.display(state);
    uitest::drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), chart);
    EXPECT_EQ(chart->currentMarker(), focused);
    ASSERT_TRUE(QAccessible::accessibleInterface(held));
    EXPECT_TRUE(QAccessible::accessibleInterface(held)->isValid());
    EXPECT_EQ(QAccessible::accessibleInterface(held)->text(QAccessible::Name), headline);
    EXPECT_TRUE(heard.focused.isEmpty()) << heard.focused.join(u'|').toStdString();

    // Once the focus has left the chart, the later event takes the slot as it would without it.
    shown.window.setFocus(Qt::TabFocusReason);
    shown.window.display(state);
    uitest::drainEvents();
    EXPECT_EQ(list->child(list->childCount() - 1)->text(QAccessible::Name), later.headline());
}

TEST(ScreenReader, TheSearchFieldShowsItsFocusAndItsButtonsAreStops) {
    Languages languages(AppLanguage::en);
    BusyWindow main(dashtest::busyTableReport(8), languages);
    QLineEdit* field = main.table->searchField();
    QWidget* frame = field->parentWidget();
    const QImage resting = frame->grab().toImage();
    field->setFocus(Qt::TabFocusReason);
    uitest::drainEvents();
    const QImage focused = frame->grab().toImage();
    // The ring runs round the frame's edge: the top edge's middle changes colour.
    const QPoint edge(frame->width() / 2, 1);
    EXPECT_NE(resting.pixelColor(edge * resting.devicePixelRatio()), focused.pixelColor(edge * focused.devicePixelRatio()));

    for (const QChar c : QStringLiteral("fire")) {
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &typed);
    }
    uitest::drainEvents();
    QStringList stops;
    for (int i = 0; i < 2; ++i) {
        key(Qt::Key_Tab);
        stops << focus()->objectName();
    }
    EXPECT_EQ(stops.front(), QStringLiteral("process.filter.pin"));
    EXPECT_TRUE(focus()->accessibleName() == L(QStringLiteral("清除搜索"))) << stops.join(u'|').toStdString();
}

TEST(ScreenReader, ThePopoverOpensOnItsFirstControlWithItsPartsInScreenOrder) {
    Languages languages(AppLanguage::en);
    popovertest::PopoverState busy(popovertest::busyReport());
    MenuBarPopoverView popover(busy.snap, busy.menuBarState, languages.controller);
    popover.show();
    popover.activateWindow();
    QApplication::setActiveWindow(&popover);
    uitest::drainEvents();
    // Wherever the focus was when it last closed.
    QWidget* last = popover.processRows().back()->inspectButton();
    last->setFocus(Qt::TabFocusReason);
    popover.hide();
    popover.show();
    popover.activateWindow();
    QApplication::setActiveWindow(&popover);
    uitest::drainEvents();
    QWidget* first = popover.nextInFocusChain();
    while (first != &popover && !(first->focusPolicy() & Qt::TabFocus && first->isVisible())) first = first->nextInFocusChain();
    EXPECT_EQ(focus(), first);

    // Top to bottom: each separator between the parts it stands between, not after them all.
    QAccessibleInterface* iface = accessible(&popover);
    int previousTop = -1;
    for (int i = 0; i < iface->childCount(); ++i) {
        const QRect at = iface->child(i)->rect();
        EXPECT_GE(at.top(), previousTop) << "child " << i << " (" << iface->child(i)->role() << " "
                                         << iface->child(i)->text(QAccessible::Name).toStdString() << " "
                                         << (iface->child(i)->object() ? iface->child(i)->object()->metaObject()->className() : "")
                                         << ") stands above the one before";
        previousTop = at.top();
    }
}

// The first node under `iface`, depth first, that `accept` takes; none.
QAccessibleInterface* findNode(QAccessibleInterface* iface, const std::function<bool(QAccessibleInterface*)>& accept) {
    if (!iface) return nullptr;
    if (accept(iface)) return iface;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* found = findNode(iface->child(i), accept)) return found;
    return nullptr;
}

// The group a screen reader names each time the focus comes into the popover keeps its name through
// refreshes; the health block is a text inside it, the verdict and the score first, so they are read
// with the group as the popover opens and not on every move inside it.
TEST(ScreenReader, ThePopoverKeepsItsNameAndReadsItsVerdictAndScoreAsText) {
    Languages languages(AppLanguage::en);
    popovertest::PopoverState busy(popovertest::busyReport());
    MenuBarPopoverView popover(busy.snap, busy.menuBarState, languages.controller);
    popover.show();
    uitest::drainEvents();
    QAccessibleInterface* group = accessible(&popover);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Vantorix"));

    Heard heard;
    for (const HealthReport& report : {popovertest::idleReport(), dashtest::strugglingReport()}) {
        busy.snap.setReport(report);
        uitest::drainEvents();
        const PopoverModel::StatusBlock status = PopoverModel::statusBlock(report);
        EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Vantorix"));
        QAccessibleInterface* health = findNode(group, [&](QAccessibleInterface* node) {
            return node->role() == QAccessible::StaticText && node->text(QAccessible::Name).startsWith(status.verdict);
        });
        ASSERT_TRUE(health) << "no text starts with the verdict " << status.verdict.toStdString();
        const QString text = health->text(QAccessible::Name);
        EXPECT_TRUE(text.contains(L(QStringLiteral("健康分")) + QStringLiteral(" ") + status.score)) << text.toStdString();
        EXPECT_EQ(health->childCount(), 0) << "read as one text";
    }
    EXPECT_FALSE(heard.renamed.contains(&popover)) << "a new name makes a screen reader read the group again";

    // As it opens, and only then, the verdict and the score are said.
    EXPECT_TRUE(heard.announcements.isEmpty()) << heard.announcements.join(u'|').toStdString();
    popover.hide();
    popover.show();
    popover.activateWindow();
    QApplication::setActiveWindow(&popover);
    uitest::drainEvents();
    const PopoverModel::StatusBlock status = PopoverModel::statusBlock(busy.snap.report());
    EXPECT_EQ(heard.announcements.join(u'|').toStdString(),
              (status.verdict + QStringLiteral(", ") + L(QStringLiteral("健康分")) + QStringLiteral(" ") + status.score).toStdString());
    busy.snap.setReport(popovertest::busyReport());
    for (int i = 0; i < 3; ++i) key(Qt::Key_Tab);
    EXPECT_EQ(heard.announcements.size(), 1);
}

// A key pressed in the open menu.
void keyInMenu(int k) {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(menu) << "no menu is open";
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(menu, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(menu, &up);
    uitest::drainEvents();
}

QString focusTold(QWidget* widget) {
    return QStringLiteral("other: ") + accessible(widget)->text(QAccessible::Name);
}

// The main window with a busy table and the popover of a busy machine, both on screen.
struct MainAndPopover {
    explicit MainAndPopover(Languages& languages)
        : main(dashtest::busyTableReport(8), languages), popover(busy.snap, busy.menuBarState, languages.controller) {
        popover.show();
        uitest::drainEvents();
    }
    BusyWindow main;
    popovertest::PopoverState busy{popovertest::busyReport()};
    MenuBarPopoverView popover;
};

// A row's menu that closes, by Escape or by a choice, hands the focus back to its row with a focus
// event, as a screen reader would otherwise stay on the closed menu's item; and as it opens over its
// window, the window tells no activation of its own, which a screen reader reads as a window coming
// up after the menu's first item.
TEST(ScreenReader, ARowMenuClosedGivesTheFocusBackAndOpensWithoutAWindowActivation) {
    Languages languages(AppLanguage::en);
    MainAndPopover shown(languages);
    BusyWindow& main = shown.main;
    MenuBarPopoverView& popover = shown.popover;
    ShownTimeline timeline(languages);
    uitest::drainEvents();
    ASSERT_FALSE(timeline.appRows().empty());

    struct List {
        std::string where;
        QWidget* window;
        std::function<QWidget*()> row;  // the widget that takes the row's focus
    };
    const std::vector<List> lists{
        {"table row", &main.window, [&] { return static_cast<QWidget*>(main.table->processRows()[1]); }},
        {"pinned row", &main.window, [&] { return static_cast<QWidget*>(main.table->pinnedRows().front()); }},
        {"popover row", &popover, [&] { return static_cast<QWidget*>(popover.processRows()[1]->activateButton()); }},
        {"culprit row", &timeline.window, [&] { return static_cast<QWidget*>(timeline.appRows().front()); }},
    };
    for (const List& list : lists) {
        for (const auto& [how, k] : {std::pair{"Escape", Qt::Key_Escape}, std::pair{"a choice", Qt::Key_Return}}) {
            SCOPED_TRACE(list.where + ", closed by " + how);
            list.window->activateWindow();
            QApplication::setActiveWindow(list.window);
            QWidget* row = list.row();
            row->setFocus(Qt::TabFocusReason);
            uitest::drainEvents();
            ASSERT_EQ(focus(), row);
            Heard heard;
            key(Qt::Key_Menu);
            ASSERT_TRUE(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
            EXPECT_TRUE(heard.activations.isEmpty()) << heard.activations.join(u'|').toStdString();
            ASSERT_FALSE(heard.focused.isEmpty());
            EXPECT_TRUE(heard.focused.back().startsWith(QStringLiteral("menu item: ")));
            keyInMenu(k);
            ASSERT_FALSE(QApplication::activePopupWidget()) << "the menu is still open";
            ASSERT_EQ(focus(), row);
            EXPECT_EQ(heard.focused.back().toStdString(), focusTold(row).toStdString())
                << heard.focused.join(u'|').toStdString();
            // The window system gives the window its focus back once the menu let go of the keys.
            QWindowSystemInterface::handleWindowActivated(list.window->windowHandle(), Qt::ActiveWindowFocusReason);
            uitest::drainEvents();
            EXPECT_TRUE(heard.activations.isEmpty()) << "as the menu closed: " << heard.activations.join(u'|').toStdString();
        }
    }

    // The row's app leaves while the menu is open: the row now in its place has the focus once the
    // menu closes, and the screen reader hears of it.
    main.window.activateWindow();
    QApplication::setActiveWindow(&main.window);
    const QString leaving = main.table->processRows()[1]->process().displayName;
    main.focusOn(leaving);
    uitest::drainEvents();
    Heard heard;
    key(Qt::Key_Menu);
    main.drop(leaving);
    main.refresh();
    ASSERT_EQ(main.rowOf(leaving), nullptr);
    ASSERT_TRUE(QApplication::activePopupWidget());
    keyInMenu(Qt::Key_Escape);
    QWidget* heir = focus();
    ASSERT_TRUE(qobject_cast<ProcessRow*>(heir));
    EXPECT_EQ(heard.focused.back().toStdString(), focusTold(heir).toStdString()) << heard.focused.join(u'|').toStdString();
}

// The sort segments of the table's header and of the popover are one exclusive choice: radio
// buttons, one checked; Space on another tells one change of the focused segment, not a toggle
// taken back and given again.
TEST(ScreenReader, SortChoicesAreRadioButtonsAndAChoiceIsToldOnce) {
    Languages languages(AppLanguage::en);
    MainAndPopover shown(languages);
    BusyWindow& main = shown.main;
    MenuBarPopoverView& popover = shown.popover;
    for (const auto& [where, picker, window] :
         {std::tuple{"table", main.table->sortPicker(), static_cast<QWidget*>(&main.window)},
          std::tuple{"popover", popover.sortPicker(), static_cast<QWidget*>(&popover)}}) {
        SCOPED_TRACE(where);
        ASSERT_EQ(picker->count(), 4);
        ASSERT_EQ(picker->selectedIndex(), 0);
        for (int i = 0; i < picker->count(); ++i) {
            QAccessibleInterface* segment = accessible(picker->segment(i));
            EXPECT_EQ(segment->role(), QAccessible::RadioButton);
            EXPECT_TRUE(segment->state().checkable);
            EXPECT_EQ(bool(segment->state().checked), i == 0);
        }
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QAbstractButton* memory = picker->segment(1);
        memory->setFocus(Qt::TabFocusReason);
        uitest::drainEvents();
        Heard heard;
        key(Qt::Key_Space);
        EXPECT_EQ(picker->selectedIndex(), 1);
        QStringList told;
        for (const auto& [object, check] : heard.checks)
            if (qobject_cast<QAbstractButton*>(object) && object->parent() == picker) told << check;
        EXPECT_EQ(told.join(u'|').toStdString(), "CPU: not checked|Memory: checked")
            << "the choice and the one it replaced, once each";
    }
}

// A search finds an app that is then pinned: its pinned row stands alone, and the table says no app
// is found only while no app that runs matches, whatever is pinned.
TEST(ScreenReader, APinnedAppThatRunsIsFoundAndReadOnce) {
    Languages languages(AppLanguage::en);
    HealthReport report = dashtest::busyTableReport(8);
    report.topCPU.push_back(dashtest::family(7000, QStringLiteral("render-pipe"), 12.5, 300, {7000, 7001},
                                             {QStringLiteral("render-pipe")}));
    BusyWindow main(report, languages);
    const auto trailing = [&] {
        QAccessibleInterface* table = accessible(main.table->processRows().empty()
                                                     ? static_cast<QWidget*>(main.table->pinnedRows().front())
                                                     : static_cast<QWidget*>(main.table->processRows().front()))->parent();
        int placeholders = 0;
        for (int i = 0; i < table->childCount(); ++i)
            placeholders += table->child(i)->object() == main.table->notFound();
        return placeholders;
    };

    main.table->setFilter(QStringLiteral("render-pipe"));
    uitest::drainEvents();
    ProcessRow* found = main.rowOf(QStringLiteral("render-pipe"));
    ASSERT_TRUE(found);
    found->setFocus(Qt::TabFocusReason);
    uitest::drainEvents();

    // The screen reader pins it through its cell's action; the view model publishes the new pin
    // and a report with the app among the pinned ones.
    Heard heard;
    accessible(found)->actionInterface()->doAction(L(QStringLiteral("关注此应用")));
    uitest::drainEvents();
    ASSERT_EQ(main.pinned, QStringList{QStringLiteral("render-pipe")});
    main.pins << QStringLiteral("render-pipe");
    main.window.setPinnedApps(main.pins);
    main.report.watchedApps.push_back(dashtest::pinnedApp(QStringLiteral("render-pipe"), QStringLiteral("render-pipe"),
                                                          {7000, 7001}, 12.5));
    main.refresh();

    QStringList rendered;
    for (const PinnedAppRow* row : main.table->pinnedRows())
        if (row->nameLabel()->text() == QStringLiteral("render-pipe")) rendered << row->nameLabel()->text();
    for (const ProcessRow* row : main.table->processRows()) rendered << row->process().displayName;
    EXPECT_EQ(rendered, QStringList{QStringLiteral("render-pipe")}) << "one row: the pinned one";
    EXPECT_FALSE(main.table->notFound()->isVisibleTo(&main.window)) << "the app runs; nothing says it is not found";
    EXPECT_EQ(trailing(), 0) << "a screen reader reads no placeholder after the rows";
    const QStringList toRow = heard.focused.filter(QStringLiteral("render-pipe"));
    EXPECT_EQ(toRow.size(), 1) << heard.focused.join(u'|').toStdString();

    // Whether the placeholder shows, by what the search matches and whether the app is pinned and runs.
    struct Case {
        const char* what;
        QString filter;
        bool pinned;
        bool runs;
        bool shown;
    };
    const ZQProcessInfo renderPipe = *main.familyOf(QStringLiteral("render-pipe"));
    for (const Case& c : {Case{"a family", QStringLiteral("App 1"), true, true, false},
                          Case{"only the pinned app, which runs", QStringLiteral("render"), true, true, false},
                          Case{"the app unpinned again", QStringLiteral("render"), false, true, false},
                          Case{"nothing", QStringLiteral("no-such-app"), true, true, true},
                          Case{"only a pinned app that does not run", QStringLiteral("render"), true, false, true}}) {
        SCOPED_TRACE(c.what);
        main.drop(QStringLiteral("render-pipe"));
        if (c.runs) main.report.topCPU.push_back(renderPipe);
        main.pins = dashtest::busyPins;
        main.report.watchedApps.resize(2);
        if (c.pinned) {
            main.pins << QStringLiteral("render-pipe");
            main.report.watchedApps.push_back(dashtest::pinnedApp(
                QStringLiteral("render-pipe"), QStringLiteral("render-pipe"),
                c.runs ? std::vector<int32_t>{7000, 7001} : std::vector<int32_t>{}, 12.5));
        }
        main.window.setPinnedApps(main.pins);
        main.refresh();
        main.table->setFilter(c.filter);
        uitest::drainEvents();
        EXPECT_EQ(main.table->notFound()->isVisibleTo(&main.window), c.shown);
    }
}

}  // namespace
