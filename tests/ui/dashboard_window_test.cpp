/*
 * Checks the dashboard window from its parts up to the whole: the header's model and widgets, its
 * menu, buttons and about popover, the status bar, and then the window that joins them. Most tests
 * set the language, feed a canned report or status, and read texts, colours, sizes or emitted
 * signals back. Requests travel the other way, from a clicked button through the window's signals
 * to a counter, or to a fake desktop that records what it was asked to open. The last test logs
 * paint events to prove that a refresh redraws only what changed.
 */
#include "ui/DashboardTestSupport.h"
#include "ui/MenuTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/HeaderControls.h"
#include "ui/dashboard/MetricCards.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LanguagePickerButton.h"

#include <QActionGroup>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>
#include <algorithm>
#include <set>
#include <gtest/gtest.h>

namespace {

using popovertest::Languages;
using popovertest::PopoverState;

// Shared by the model test and the header test, so both expect the same title for a machine at
// normal temperature.
const QString kNominal = QStringLiteral("机身温度正常");

// --- header ---------------------------------------------------------------------------------

TEST(DashboardHeaderModel, ScoreColourFollowsTheLevelAtItsBoundaries) {
    Languages zh;
    struct Case {
        int total;
        MetricLevel level;
    };
    // The values sit in pairs on either side of each boundary: 75 is still normal and 74 a
    // warning, 60 is still a warning and 59 critical.
    for (const Case c : {Case{100, MetricLevel::normal}, Case{75, MetricLevel::normal}, Case{74, MetricLevel::warning},
                         Case{60, MetricLevel::warning}, Case{59, MetricLevel::critical}, Case{0, MetricLevel::critical}}) {
        HealthReport r = dashtest::healthyReport();
        r.total = c.total;
        const auto content = DashboardHeaderModel::content(r, {});
        EXPECT_EQ(content.score, QString::number(c.total));
        EXPECT_EQ(content.scoreLevel, c.level) << c.total;
    }
}

TEST(DashboardHeaderModel, ThermalBadgePerState) {
    Languages zh;
    struct Case {
        ThermalPressureLevel level;
        QString title;
        QString symbol;
        bool warm;
    };
    // Every state above nominal shares the flame and the warning colour, so the title alone tells
    // fair, serious and critical apart.
    for (const Case& c : {Case{ThermalPressureLevel::nominal, kNominal, QStringLiteral("thermometer.medium"), false},
                          Case{ThermalPressureLevel::fair, QStringLiteral("运行轻度发热"), QStringLiteral("flame.fill"), true},
                          Case{ThermalPressureLevel::serious, QStringLiteral("机身明显发热"), QStringLiteral("flame.fill"), true},
                          Case{ThermalPressureLevel::critical, QStringLiteral("严重过热限频"), QStringLiteral("flame.fill"), true}}) {
        HealthReport r = dashtest::healthyReport();
        r.thermal = ThermalMetrics::status(c.level);
        const auto content = DashboardHeaderModel::content(r, {});
        EXPECT_EQ(content.thermalTitle, c.title);
        EXPECT_EQ(content.thermalElevated, c.warm);
        const auto style = DashboardHeaderModel::thermalBadgeStyle(content.thermalElevated);
        EXPECT_EQ(style.symbol, c.symbol);
        if (c.warm) {
            EXPECT_EQ(style.titleColor, DashPalette::warning());
            EXPECT_EQ(style.symbolColor, DashPalette::warning());
            EXPECT_NEAR(style.background.light().alphaF(), 0.15, 0.01);
            // QColor::rgb() ignores alpha, so this compares the hue by itself; the 15 percent
            // opacity is checked on the line before.
            EXPECT_EQ(style.background.light().rgb(), DashPalette::warning().light().rgb());
        } else {
            EXPECT_EQ(style.titleColor, DashPalette::secondaryText());
            EXPECT_EQ(style.background, DashPalette::controlBg());
            EXPECT_EQ(style.symbolColor.light(), QColor::fromRgbF(0.35f, 0.8f, 0.5f));
        }
    }
}

TEST(DashboardHeader, ShowsTheReportAndPutsTheIssueAboveTheBreakdownInTheTooltips) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    DashboardHeader header(state.menuBarState, zh.controller);

    header.setReport(dashtest::healthyReport(), {});
    EXPECT_EQ(header.scoreLabel()->text(), QStringLiteral("96"));
    EXPECT_EQ(header.scoreLabel()->color(), DashPalette::primaryText());
    EXPECT_EQ(header.gradeLabel()->text(), QStringLiteral("A  (卓越)"));
    EXPECT_FALSE(header.content().details.contains(u'\n'));
    EXPECT_TRUE(header.scoreColumn()->toolTip().startsWith(QStringLiteral("评分构成")));
    EXPECT_EQ(header.thermalBadge()->title(), kNominal);

    header.setReport(dashtest::strugglingReport(), {});
    EXPECT_EQ(header.scoreLabel()->text(), QStringLiteral("48"));
    EXPECT_EQ(header.scoreLabel()->color(), DashPalette::critical());
    // With an issue, its text and a line break come before the breakdown; the healthy report above
    // has no line break at all. The score and the advice show the same tooltip, so the full text
    // can be read from either.
    EXPECT_TRUE(header.content().details.startsWith(QStringLiteral("内存压力\n评分构成")));
    EXPECT_EQ(header.adviceLabel()->toolTip(), header.scoreColumn()->toolTip());
    EXPECT_TRUE(header.thermalBadge()->elevated());
    EXPECT_FALSE(header.conclusionLabel()->text().isEmpty());
    EXPECT_FALSE(header.adviceLabel()->text().isEmpty());
}

TEST(DashboardHeader, LongTextsStopAtTwoLinesAndTheGradeAndControlsKeepTheirSize) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    DashboardHeader header(state.menuBarState, zh.controller);
    header.setReport(dashtest::strugglingReport(), {});
    TextLabel* advice = header.adviceLabel();
    // Repeats the sentence 30 times: each of the 30 spaces is replaced by it, and replace does not
    // search the inserted text again, so the sentence's own spaces stay.
    advice->setText(QString(30, u' ').replace(u' ', QStringLiteral("内存紧张时请关闭不用的应用 ")));
    const QStringList lines = advice->linesFor(300);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
    // Two lines high, each as high as the faces it is drawn in.
    const int spacing = QFontMetrics(advice->font()).lineSpacing();
    EXPECT_GE(advice->heightForWidth(300), 2 * spacing);
    EXPECT_LT(advice->heightForWidth(300), 3 * spacing);

    // The narrowest width the window allows. The long advice has to give way here, while the score
    // column, the grade and the controls keep at least the widths they ask for.
    header.resize(DashboardWindow::minimumWindowSize.width(), header.sizeHint().height());
    header.show();
    uitest::drainEvents();
    EXPECT_GE(header.scoreColumn()->width(), DashboardHeader::scoreColumnMinWidth);
    EXPECT_GE(header.gradeLabel()->width(), header.gradeLabel()->sizeHint().width());
    EXPECT_GE(header.actionGroup()->width(), header.actionGroup()->sizeHint().width());
    EXPECT_GE(header.modeButton()->width(), header.modeButton()->sizeHint().width());
}

TEST(DashboardHeader, WithoutAnIconTheNameStandsWhereTheIconWould) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    DashboardHeader header(state.menuBarState, zh.controller);
    header.setAppIcon(QIcon());
    EXPECT_FALSE(header.brandIcon()->isVisibleTo(&header));
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    header.setAppIcon(QIcon(pm));
    EXPECT_TRUE(header.brandIcon()->isVisibleTo(&header));
    EXPECT_FALSE(header.aboutButton()->info().appIcon.isNull());
}

// --- header controls ------------------------------------------------------------------------

// Each item as a person (and a screen reader) tells it: a check box "[x]", one choice of a group "(*)".
QStringList itemTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions()) {
        // A separator can carry text as a section heading, so "|" followed by words is a heading
        // and a bare "|" a plain dividing line. Separators stay in the list, so positions here
        // match positions in actions().
        if (a->isSeparator()) {
            texts << QStringLiteral("|") + a->text();
        } else if (!a->isCheckable()) {
            texts << a->text();
        } else {
            // The group is tested for null first, as check boxes need not belong to one; a group
            // that is not exclusive also counts as check boxes.
            const bool one = a->actionGroup() && a->actionGroup()->isExclusive();
            texts << (one ? (a->isChecked() ? QStringLiteral("(*) ") : QStringLiteral("( ) "))
                          : (a->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))) +
                         a->text();
        }
    }
    return texts;
}

TEST(HeaderControls, MenuMarksTheLabelsChoiceAndAsksForTheSameChangesAsThePopover) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    MenuBarModeButton button(state.menuBarState);
    std::vector<MenuBarMetric> toggled;
    std::vector<MenuBarStyle> styled;
    QObject::connect(&button, &MenuBarModeButton::metricToggleRequested, [&](MenuBarMetric m) { toggled.push_back(m); });
    QObject::connect(&button, &MenuBarModeButton::styleRequested, [&](MenuBarStyle s) { styled.push_back(s); });

    // The default choice: CPU, stacked. The marks are the items' checked states, not text.
    EXPECT_EQ(itemTexts(*button.modeMenu()),
              (QStringList{QStringLiteral("|托盘显示"), QStringLiteral("[x] CPU 使用率"), QStringLiteral("[ ] 内存使用率"),
                           QStringLiteral("[ ] 实时网速 (上下行)"), QStringLiteral("[ ] 磁盘读写"),
                           QStringLiteral("[ ] 电池电量"), QStringLiteral("[ ] 系统健康分"), QStringLiteral("|"),
                           QStringLiteral("|托盘排版样式"), QStringLiteral("(*) 堆叠 (双行)"),
                           QStringLiteral("( ) 单行 (标准)"), QStringLiteral("( ) 极简")}));

    // Choosing items asks; the popover's commands would change the label's state the same way.
    button.modeMenu()->actions().at(2)->trigger();
    // Positions count headings and the separator too: 0 is the first heading, 2 is memory, 7 the
    // separator, 8 the second heading and 11 the minimal style. Adding an item above moves the
    // positions used here and below.
    button.modeMenu()->actions().at(11)->trigger();
    EXPECT_EQ(toggled, std::vector<MenuBarMetric>{MenuBarMetric::memory});
    EXPECT_EQ(styled, std::vector<MenuBarStyle>{MenuBarStyle::minimal});

    // The next opening shows the label's new state; the one chosen style stays one.
    state.menuBarState.toggleMetric(MenuBarMetric::memory, dashtest::healthyReport());
    state.menuBarState.setStyle(MenuBarStyle::minimal, dashtest::healthyReport());
    // trigger() flips a checkable action's mark by itself, so marks alone would not prove that the
    // menu follows the label. The test changes the state as the popover would, then has the menu
    // refilled from it: memory joins CPU, while minimal replaces stacked.
    emit button.modeMenu()->aboutToShow();
    const QStringList after = itemTexts(*button.modeMenu());
    EXPECT_EQ(after.at(1), QStringLiteral("[x] CPU 使用率"));
    EXPECT_EQ(after.at(2), QStringLiteral("[x] 内存使用率"));
    EXPECT_EQ(after.at(9), QStringLiteral("( ) 堆叠 (双行)"));
    EXPECT_EQ(after.at(11), QStringLiteral("(*) 极简"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("托盘显示"));
    // Refilled again, the old items' groups go: still one mark among the styles.
    emit button.modeMenu()->aboutToShow();
    uitest::drainEvents();
    EXPECT_EQ(itemTexts(*button.modeMenu()), after);
    // Counted after the queue is drained, so that groups due for deferred deletion are gone and a
    // leftover one would show.
    EXPECT_EQ(button.modeMenu()->findChildren<QActionGroup*>().size(), 1);
}

TEST(HeaderControls, MenuTextsInEnglishKeepAmpersandsLiteral) {
    // Qt menus take a single "&" as the mark of a shortcut letter and "&&" as a literal ampersand,
    // so texts are doubled before they become items.
    EXPECT_EQ(UiText::menuText(QStringLiteral("A & B")), QStringLiteral("A && B"));
    Languages en(AppLanguage::en);
    PopoverState state(dashtest::healthyReport());
    MenuBarModeButton button(state.menuBarState);
    EXPECT_EQ(button.modeMenu()->actions().at(1)->text(), title(MenuBarMetric::cpu).resolved());
    EXPECT_TRUE(button.modeMenu()->actions().at(1)->isChecked());
    EXPECT_NE(button.text(), QStringLiteral("托盘显示"));
}

TEST(HeaderControls, GroupButtonsPaintPressOverHoverAndAskForExportAndRefresh) {
    Languages zh;
    ActionGroup group;
    int exports = 0, refreshes = 0;
    QObject::connect(&group, &ActionGroup::exportRequested, [&] { ++exports; });
    QObject::connect(&group, &ActionGroup::refreshRequested, [&] { ++refreshes; });
    group.exportButton()->click();
    group.refreshButton()->click();
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(group.refreshButton()->text(), QString());
    EXPECT_EQ(group.refreshButton()->sizeHint(), QSize(28, 24));
    EXPECT_EQ(group.refreshButton()->toolTip(), QStringLiteral("刷新"));
    EXPECT_EQ(group.exportButton()->toolTip(), QStringLiteral("导出桌面 HTML 报告"));

    GroupButton* b = group.exportButton();
    EXPECT_EQ(b->fillColor(), QColor(Qt::transparent));
    EXPECT_EQ(b->labelColor(), DashPalette::primaryText().resolved());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // The enter event turns the fill from transparent to the hover colour. The button stays
    // hovered for the rest of the test, which is what lets it show that being pressed wins over
    // hover and that the hover returns on release.
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->fillColor(), DashPalette::rowHover().resolved());
    // setDown changes the pressed look without emitting pressed or clicked, so no further export
    // is requested.
    b->setDown(true);
    EXPECT_EQ(b->fillColor(), DashPalette::controlBg().resolved());
    EXPECT_EQ(b->labelColor(), DashPalette::secondaryText().resolved());
    b->setDown(false);
    EXPECT_EQ(b->fillColor(), DashPalette::rowHover().resolved());
}

TEST(HeaderControls, AboutPopoverOpensAndClosesAndWrapsALongHostLine) {
    Languages zh;
    AboutButton button;
    AboutInfo info;
    info.shortVersion = QStringLiteral("0.0.1");
    info.buildVersion = QStringLiteral("1");
    // Sixty letters without a space give no place to break between words, so the popover must wrap
    // inside the name or it would grow past its fixed width.
    info.hostName = QString(60, u'h');
    info.systemVersion = QStringLiteral("Debian GNU/Linux 12");
    // A report with a primary issue: the issue's text, a line break, then the breakdown.
    HealthReport report = dashtest::strugglingReport();
    report.issue = LocalizedText::verbatim(QStringLiteral("内存压力偏高，Swap 正在增长，建议关闭不用的大型应用后再观察一段时间"));
    // technicalDetails() is read after the issue is replaced, because the result is stored as text
    // and would not follow a later change to the report.
    info.breakdown = report.technicalDetails();
    button.setInfo(info);
    button.show();
    // A click toggles the popover: this one opens it and the one after the layout checks closes
    // it.
    button.click();
    ASSERT_TRUE(button.isPopoverShown());
    AboutPopover* popover = button.popover();
    EXPECT_EQ(popover->width(), AboutPopover::popoverWidth);
    EXPECT_EQ(popover->versionLine(), QStringLiteral("v0.0.1 · Build 1"));
    EXPECT_EQ(popover->hostLine(), QStringLiteral("主机: ") + info.hostName + QStringLiteral(" · Debian GNU/Linux 12"));
    EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("about.icon")), nullptr);
    dashtest::screenshots(*popover, popover->size(), QStringLiteral("dashboard-about"));

    // Nothing is cut: the lines hold the whole text (less the spaces at the breaks), wherever the
    // font lets Chinese break. The breakdown starts a line of its own, every line is inside its
    // label, and the contact line sits below it, inside the popover.
    const auto* breakdown = popover->findChild<TextLabel*>(QStringLiteral("about.breakdown"));
    const auto* contact = popover->findChild<QWidget*>(QStringLiteral("about.contact"));
    ASSERT_TRUE(breakdown && contact);
    const QStringList lines = breakdown->shownLines();
    const std::string shown = lines.join(u'|').toStdString();
    ASSERT_GE(lines.size(), 3) << shown;
    const auto withoutSpaces = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    // Joining the lines and removing all whitespace from both sides leaves the words alone, so the
    // comparison fails if wrapping cuts or repeats a character, wherever the breaks fall.
    EXPECT_EQ(withoutSpaces(lines.join(QString())), withoutSpaces(info.breakdown)) << shown;
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("内存压力偏高"))) << shown;
    // The heading must begin exactly one line, which proves that the line break after the issue is
    // kept and not wrapped away as a space.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("评分构成：")); }),
              1)
        << "the breakdown begins a line: " << shown;
    const QFontMetrics metrics(breakdown->font());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), breakdown->width()) << line.toStdString();
    EXPECT_TRUE(popover->contentsRect().contains(breakdown->geometry())) << shown;
    EXPECT_GE(breakdown->height(), lines.size() * metrics.lineSpacing());
    EXPECT_GE(contact->geometry().top(), breakdown->geometry().bottom());
    EXPECT_LE(contact->geometry().bottom(), popover->contentsRect().bottom());
    button.click();
    EXPECT_FALSE(button.isPopoverShown());

    // Escape (or a click outside) closes it, and it deletes itself: the next click opens a new one.
    button.click();
    ASSERT_TRUE(button.isPopoverShown());
    menutest::press(button.popover(), {Qt::Key_Escape});
    // Deferred deletion happens when the queue is drained. The button has to forget the popover by
    // then, so popover() is read afresh and gives null instead of a dangling pointer.
    uitest::drainEvents();
    EXPECT_EQ(button.popover(), nullptr);
    EXPECT_FALSE(button.isPopoverShown());
    button.click();
    EXPECT_TRUE(button.isPopoverShown());
    menutest::closePopups();
}

// --- status bar -----------------------------------------------------------------------------

TEST(DashboardStatusBar, ShowsSuccessWarningAndTheReportLinks) {
    Languages zh;
    dashtest::FakeDesktop desktop;
    DashboardStatusBar bar(desktop.actions());
    bar.setReport(dashtest::healthyReport());  // stamped 2026-12-14 09:05:07
    EXPECT_EQ(bar.timeLabel()->text(), QStringLiteral("更新: 2026-12-14 09:05:07"));

    struct Case {
        DashboardStatus status;
        QString icon;
        DynamicColor color;
        bool links;
    };
    const QString path = QStringLiteral("/tmp/Vantorix 报告.html");
    // The links depend on the path: the default status has none and hides them, the export has one
    // and shows them. All cases run on the same bar, so the third also proves that links shown
    // before are hidden again.
    const std::vector<Case> cases{
        {DashboardStatus{}, QStringLiteral("checkmark.circle"), DashPalette::secondaryText(), false},
        {DashboardStatus{LocalizedText::key(QStringLiteral("报告已导出")), true, path}, QStringLiteral("checkmark.circle"),
         DashPalette::secondaryText(), true},
        {DashboardStatus{LocalizedText::verbatim(QStringLiteral("导出失败")), false, std::nullopt},
         QStringLiteral("exclamationmark.triangle.fill"), DashPalette::warning(), false},
    };
    for (const Case& c : cases) {
        bar.setStatus(c.status);
        EXPECT_EQ(bar.iconName(), c.icon);
        EXPECT_EQ(bar.messageLabel()->color(), c.color);
        EXPECT_EQ(bar.messageLabel()->text(), c.status.message.resolved());
        EXPECT_EQ(bar.openLink()->isVisibleTo(&bar), c.links);
        EXPECT_EQ(bar.revealLink()->isVisibleTo(&bar), c.links);
        EXPECT_EQ(bar.timeLabel()->color(), DashPalette::tertiaryText());
    }
    EXPECT_EQ(bar.messageLabel()->text(), QStringLiteral("导出失败"));
    EXPECT_EQ(DashboardStatus{}.message.resolved(), QStringLiteral("系统状态正常 · 实时监控已就绪"));
}

TEST(DashboardStatusBar, ALinkTheDesktopRefusesIsReportedAsAFailure) {
    Languages zh;
    dashtest::FakeDesktop desktop;
    DashboardStatusBar bar(desktop.actions());
    const QString path = QStringLiteral("/tmp/report.html");
    const DashboardStatus exported{LocalizedText::verbatim(QStringLiteral("ok")), true, path};
    bar.setStatus(exported);

    std::vector<QString> failures;
    QObject::connect(&bar, &DashboardStatusBar::linkFailed,
                     [&](const LocalizedText& m) { failures.push_back(m.resolved()); });
    bar.openLink()->click();
    bar.revealLink()->click();
    // Each link passes on the path of the current status, and a request the desktop accepts leaves
    // the status as it was.
    EXPECT_EQ(desktop.opened, std::vector<QString>{path});
    EXPECT_EQ(desktop.revealed, std::vector<QString>{path});
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(bar.shownStatus().success);

    // From here the desktop refuses. The bar then does two things by itself: it emits linkFailed
    // with a message and shows a failed status in place of the successful one, with each link
    // having its own message.
    desktop.accepts = false;
    bar.openLink()->click();
    EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("无法打开报告文件。")});
    EXPECT_FALSE(bar.shownStatus().success);
    EXPECT_EQ(bar.iconName(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_TRUE(bar.revealLink()->isVisibleTo(&bar));  // the file may still be shown
    bar.revealLink()->click();
    EXPECT_EQ(failures.back(), QStringLiteral("无法在文件管理器中显示报告。"));

    // The view model's next status replaces the failure, even when it is the same as before.
    bar.setStatus(exported);
    // The status is equal to the first one given, so a bar that skipped equal statuses would leave
    // its own failure message standing.
    EXPECT_TRUE(bar.shownStatus().success);
    EXPECT_EQ(bar.messageLabel()->text(), QStringLiteral("ok"));
}

TEST(DashboardStatusBar, ALongMessageLosesItsMiddle) {
    Languages zh;
    dashtest::FakeDesktop desktop;
    DashboardStatusBar bar(desktop.actions());
    // 304 characters with distinct ends, far too long for a bar 600 pixels wide, so both ends can
    // be checked while the ellipsis falls between them.
    const QString longText = QStringLiteral("开头") + QString(300, u'长') + QStringLiteral("结尾");
    bar.setStatus({LocalizedText::verbatim(longText), true, std::nullopt});
    bar.setReport(dashtest::healthyReport());  // stamped 2026-12-14 09:05:07
    bar.resize(600, bar.sizeHint().height());
    bar.show();
    uitest::drainEvents();
    const QString shown = bar.messageLabel()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("开头")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("结尾")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    // The message gives way, not the time: the time label still has the full width it asks for.
    EXPECT_GE(bar.timeLabel()->width(), bar.timeLabel()->sizeHint().width());
}

// --- window ---------------------------------------------------------------------------------

TEST(DashboardWindow, IsCreatedOnceAndKeepsItsIdentifier) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    int made = 0;
    const auto make = [&] {
        ++made;
        return new DashboardWindow(state.menuBarState, zh.controller);
    };
    // The factory runs only while no window exists, so the second call returns the first window
    // and the count stays at one.
    DashboardWindow& first = DashboardWindow::ensure(make);
    DashboardWindow& second = DashboardWindow::ensure(make);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first.objectName(), QStringLiteral("vantorix.main"));
    EXPECT_EQ(first.minimumSize(), DashboardWindow::minimumWindowSize);
    // The window was made with new, so the test deletes it. Its destruction has to clear the
    // stored instance, or existing() would return a dangling pointer and ensure would not make
    // another.
    delete &first;
    EXPECT_EQ(DashboardWindow::existing(), nullptr);
    DashboardWindow& third = DashboardWindow::ensure(make);
    EXPECT_EQ(made, 2);
    delete &third;
}

TEST(DashboardWindow, CtrlWHidesCtrlQQuitsAndClosingOnlyHides) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    DashboardWindow window(state.menuBarState, zh.controller);
    int quits = 0, appeared = 0, disappeared = 0;
    window.setQuitAction([&] { ++quits; });
    QObject::connect(&window, &DashboardWindow::appeared, [&] { ++appeared; });
    QObject::connect(&window, &DashboardWindow::disappeared, [&] { ++disappeared; });
    window.show();
    EXPECT_EQ(appeared, 1);

    QShortcut* hide = menutest::shortcut(window, QKeySequence(Qt::CTRL | Qt::Key_W));
    QShortcut* quit = menutest::shortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(hide && quit);
    emit hide->activated();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(disappeared, 1);
    emit quit->activated();
    EXPECT_EQ(quits, 1);

    window.show();
    // close() returns false because the window refuses the close event, yet the window is hidden
    // all the same. With setHidesOnClose(false), further down, the event is accepted and close()
    // returns true.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(appeared, 2);

    window.setHidesOnClose(false);
    window.show();
    EXPECT_TRUE(window.close());
}

TEST(DashboardWindow, ForwardsTheHeadersRequestsAndKeepsItsStateAcrossALanguageChange) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    dashtest::FakeDesktop desktop;
    DashboardWindow window(state.menuBarState, zh.controller, desktop.actions());
    window.setReport(dashtest::strugglingReport(), {});
    // A failed status that still has a path, an unusual pair: after the language change it shows
    // that the links follow the path and the failure mark follows the flag, each kept on its own.
    window.setStatus({LocalizedText::key(QStringLiteral("系统状态正常 · 实时监控已就绪")), false, QStringLiteral("/tmp/r.html")});
    int exports = 0, refreshes = 0;
    QObject::connect(&window, &DashboardWindow::exportReportRequested, [&] { ++exports; });
    QObject::connect(&window, &DashboardWindow::refreshRequested, [&] { ++refreshes; });
    window.content()->header()->actionGroup()->exportButton()->click();
    window.content()->header()->actionGroup()->refreshButton()->click();
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(refreshes, 1);

    // Kept for its address alone. Changing the language builds new content, so pointers to the old
    // header or status bar must not be used after the queue is drained.
    const DashboardContent* before = window.content();
    zh.controller.select(AppLanguage::en);
    uitest::drainEvents();
    ASSERT_NE(window.content(), before);
    DashboardContent* after = window.content();
    EXPECT_EQ(after->header()->scoreLabel()->text(), QStringLiteral("48"));
    // The message was given as a key, not as finished text, so the rebuilt status bar can resolve
    // it in English. A verbatim text would have stayed as it was.
    EXPECT_EQ(after->statusBar()->messageLabel()->text(), QStringLiteral("System normal · live monitoring ready"));
    EXPECT_FALSE(after->statusBar()->shownStatus().success);
    EXPECT_TRUE(after->statusBar()->openLink()->isVisibleTo(after->statusBar()));
    after->header()->actionGroup()->exportButton()->click();
    // Two and not three: the new content's buttons are connected to the window once, and the
    // counter, connected to the window itself, needs no new connection.
    EXPECT_EQ(exports, 2);
}

TEST(DashboardWindow, Screenshots) {
    // Reading: before the first report, as the view model holds it (every figure at zero).
    enum class Machine { reading, healthy, struggling };
    struct Case {
        AppLanguage language;
        Machine machine;
        QString name;
    };
    for (const Case& c : {Case{AppLanguage::zhHans, Machine::reading, QStringLiteral("dashboard-window-zh-reading")},
                          Case{AppLanguage::zhHans, Machine::healthy, QStringLiteral("dashboard-window-zh-healthy")},
                          Case{AppLanguage::zhHans, Machine::struggling, QStringLiteral("dashboard-window-zh-struggling")},
                          Case{AppLanguage::en, Machine::reading, QStringLiteral("dashboard-window-en-reading")},
                          Case{AppLanguage::en, Machine::healthy, QStringLiteral("dashboard-window-en-healthy")},
                          Case{AppLanguage::en, Machine::struggling, QStringLiteral("dashboard-window-en-struggling")}}) {
        Languages languages(c.language);
        PopoverState state(dashtest::healthyReport());
        dashtest::FakeDesktop desktop;
        DashboardWindow window(state.menuBarState, languages.controller, desktop.actions());
        HealthReport report = c.machine == Machine::struggling ? dashtest::strugglingReport() : dashtest::healthyReport();
        if (c.machine == Machine::reading) {
            // Replaces the healthy report by an empty one marked as pending, the state before any
            // measurement. No status is set for this case, so the status bar shows its default.
            report = HealthReport{};
            report.pending = true;
        }
        window.setReport(report, report.netApps);
        window.setTimeline({}, {});
        // The struggling machine gets a failure without a path and the healthy one a success with
        // a path, so the pictures show the status bar with and without its links.
        if (c.machine == Machine::struggling) {
            window.setStatus({LocalizedText::key(QStringLiteral("无法打开报告文件。")), false, std::nullopt});
        } else if (c.machine == Machine::healthy) {
            window.setStatus({LocalizedText::key(QStringLiteral("系统状态正常 · 实时监控已就绪")), true,
                              QStringLiteral("/tmp/report.html")});
        }
        window.show();
        dashtest::screenshots(window, DashboardWindow::defaultWindowSize, c.name);
        // At the minimum width nothing in the header is squeezed below its size.
        window.resize(DashboardWindow::minimumWindowSize);
        uitest::drainEvents();
        DashboardHeader* header = window.content()->header();
        EXPECT_GE(header->gradeLabel()->width(), header->gradeLabel()->sizeHint().width()) << c.name.toStdString();
        EXPECT_GE(header->languagePicker()->width(), header->languagePicker()->sizeHint().width());
    }
}

}  // namespace

namespace {

// Paint events of a window's widgets, by widget.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget& root) {
        root.installEventFilter(this);
        // findChildren goes down through all levels, but it lists just the widgets that exist now.
        // A widget created by a later refresh is not watched, so the log is made after the window
        // is filled.
        for (QWidget* w : root.findChildren<QWidget*>()) w->installEventFilter(this);
    }
    std::set<QObject*> painted;
    std::string names() const {
        std::string out;
        for (QObject* o : painted)
            out += std::string(o->metaObject()->className()) + " (" + o->objectName().toStdString() + ", in " +
                   (o->parent() ? o->parent()->metaObject()->className() : "") + ") ";
        return out;
    }
    // Climbs from each painted widget through its parents, the widget itself included, so a paint
    // of a small label deep inside a card counts as a paint of the metrics row.
    bool paintedWithin(const QWidget* ancestor) const {
        for (QObject* o : painted)
            for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget())
                if (w == ancestor) return true;
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted.insert(watched);
        return false;
    }
};

}  // namespace

// A refresh repaints what shows other figures only: the same state again paints nothing (pinned
// rows included), and a new CPU reading the cards and the header, not the process table.
TEST(DashboardWindow, RepaintsOnlyWhatChanged) {
    Languages zh;
    PopoverState state(dashtest::healthyReport());
    dashtest::FakeDesktop desktop;
    DashboardWindow window(state.menuBarState, zh.controller, desktop.actions());
    // With process rows (an empty table shows the skeleton, which animates on its own) and pinned
    // apps.
    const HealthReport report = dashtest::busyTableReport(8);
    const std::vector<LagEvent> events;
    const std::vector<MinuteBucket> buckets;
    // Everything a refresh hands over, in one call, so that a round differs from the one before by
    // its report alone.
    const auto giveAll = [&](const HealthReport& r) {
        window.setReport(r, r.netApps);
        window.setTimeline(buckets, events);
        window.setPinnedApps(dashtest::busyPins);
        window.setTableState(ProcessSortKey::cpu, QString());
    };
    giveAll(report);
    window.resize(DashboardWindow::defaultWindowSize);
    window.show();
    uitest::drainEvents();
    // Makes sure that pinned rows are there; without them the check that nothing is painted would
    // say nothing about them.
    ASSERT_EQ(window.content()->processTable()->pinnedRows().size(), 2u);

    // Made after the first paints have been drained, since showing and resizing the window paint
    // everything once.
    PaintLog sameAgain(window);
    giveAll(report);
    uitest::drainEvents();
    EXPECT_TRUE(sameAgain.painted.empty()) << sameAgain.names();

    HealthReport busier = report;
    // Only the machine's CPU reading changes, not the process lists, so the table has nothing new
    // to show although it is given its state again.
    busier.cpu.percent -= 17;
    PaintLog newCpu(window);
    giveAll(busier);
    uitest::drainEvents();
    // Both directions are needed: the cards must be painted, or a window that ignored the report
    // would pass, and the table must not be.
    EXPECT_TRUE(newCpu.paintedWithin(window.content()->metricsRow()));
    EXPECT_FALSE(newCpu.paintedWithin(window.content()->processTable())) << newCpu.names();
}
