// Before the first report the main window and the popover say only that the machine is being read:
// every text that would state a reading (the thermal state, that no app stands out, the lag counts,
// the report's time, the score breakdown, "system normal", that no app matches a search) is absent,
// a dash or the reading text, to the eye and to a screen reader, in every language. The first report
// brings each one's real value.

#include "lag/LagEvent.h"
#include "ui/DashboardTestSupport.h"
#include "ui/common/Accessibility.h"
#include "ui/common/AppListPlaceholders.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/DashboardStatusBar.h"
#include "ui/dashboard/LagTimelineEntryRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAccessible>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using popovertest::Languages;
using popovertest::PopoverState;

// The report the view model holds until the first one is read: every figure at zero.
HealthReport unread() {
    HealthReport report;
    report.pending = true;
    return report;
}

// The main window and the popover as the view model feeds them: an empty lag history, a search
// typed into the table, then the report.
struct Screens {
    explicit Screens(Languages& languages)
        : state(unread()), window(state.menuBarState, languages.controller, desktop.actions()),
          popover(state.snap, state.menuBarState, languages.controller) {
        window.setTimeline({}, {});
        window.setTableState(ProcessSortKey::cpu, QStringLiteral("zzz"));
        show(unread());
        window.show();
        popover.show();
        uitest::drainEvents();
    }
    void show(const HealthReport& report) {
        state.snap.setReport(report);
        window.setReport(report, report.netApps);
        uitest::drainEvents();
    }
    DashboardContent& main() const { return *window.content(); }

    PopoverState state;
    dashtest::FakeDesktop desktop;
    DashboardWindow window;
    MenuBarPopoverView popover;
};

// What a person sees of `widget`: its texts, or nothing where it is not on screen.
std::optional<QString> seen(const QWidget* widget) {
    if (!widget->isVisibleTo(widget->window())) return std::nullopt;
    return Accessibility::joinedText(widget);
}

// What a screen reader says of it: its name, or nothing where it is not in the tree.
std::optional<QString> heard(const QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    if (iface == nullptr || iface->state().invisible) return std::nullopt;
    return iface->text(QAccessible::Name);
}

std::optional<QString> tip(const QWidget* widget) { return widget->toolTip(); }

// A text as a failure names it.
std::string text(const std::optional<QString>& value) { return value ? value->toStdString() : "(absent)"; }

QString reading() { return L(QStringLiteral("正在读取本机状态…")); }
QString updated(const QString& time) { return L(QStringLiteral("更新: %@"), {LocalizedArg::string(time)}); }
QString breakdown(const QString& score) {
    const LocalizedArg arg = LocalizedArg::string(score);
    return UiText::plainToolTip(L(QStringLiteral("评分构成：CPU %@ · 内存压力 %@ · Swap %@ · 磁盘 %@"), {arg, arg, arg, arg}));
}
QString monitoring(const char* second) {
    return L(QStringLiteral("正在监控系统资源")) + QStringLiteral(", ") + L(QString::fromUtf8(second));
}

struct Case {
    const char* what;
    std::function<std::optional<QString>(const Screens&)> read;
    std::function<std::optional<QString>()> before;  // nothing: absent
    std::function<std::optional<QString>()> after;
};

std::vector<Case> cases() {
    const auto badge = [](const Screens& s) { return s.main().header()->thermalBadge(); };
    const auto emptyList = [](const Screens& s) { return s.popover.emptyState(); };
    const auto lagRow = [](const Screens& s) { return s.main().lagTimelineRow(); };
    const auto statusBar = [](const Screens& s) { return s.main().statusBar(); };
    const auto none = []() -> std::optional<QString> { return std::nullopt; };
    return {
        {"thermal badge", [=](const Screens& s) { return seen(badge(s)); }, none,
         [] { return L(QStringLiteral("机身温度正常")); }},
        {"thermal badge, read", [=](const Screens& s) { return heard(badge(s)); }, none,
         [] { return L(QStringLiteral("机身温度正常")); }},
        {"thermal badge's tooltip", [=](const Screens& s) { return tip(badge(s)); }, [] { return QString(); },
         [] { return L(QStringLiteral("散热良好，核心性能满血释放")); }},
        {"popover's app list", [=](const Screens& s) { return seen(emptyList(s)); },
         [] { return monitoring("正在读取本机状态…"); }, [] { return monitoring("暂无显著资源消耗应用"); }},
        {"popover's app list, read", [=](const Screens& s) { return heard(emptyList(s)); },
         [] { return monitoring("正在读取本机状态…"); },
         [] { return L(QStringLiteral("正在监控系统资源，暂无显著资源消耗应用")); }},
        {"lag entry's counts", [=](const Screens& s) { return heard(lagRow(s)->countsLabel()); },
         [] { return QStringLiteral("–"); }, [] { return LagEventCounts().text().resolved(); }},
        {"lag entry's line", [=](const Screens& s) { return heard(lagRow(s)->detailLabel()); }, reading,
         [] { return L(QStringLiteral("暂未检测到卡顿。Vantorix 会在后台持续记录（每隔几秒采样一次，开销极低）。")); }},
        {"main window's time", [=](const Screens& s) { return heard(statusBar(s)->timeLabel()); },
         [] { return updated(QStringLiteral("–")); }, [] { return updated(QStringLiteral("2026-12-14 09:05:07")); }},
        {"popover's time", [](const Screens& s) { return heard(s.popover.updateTimeLabel()); },
         [] { return updated(QStringLiteral("–")); }, [] { return updated(QStringLiteral("09:05:07")); }},
        {"status line", [=](const Screens& s) { return heard(statusBar(s)->messageLabel()); }, reading,
         [] { return L(QStringLiteral("系统状态正常 · 实时监控已就绪")); }},
        {"score's tooltip", [](const Screens& s) { return tip(s.main().header()->scoreColumn()); },
         [] { return breakdown(QStringLiteral("–")); }, [] { return breakdown(QStringLiteral("100")); }},
        {"search without a match", [](const Screens& s) { return seen(s.main().processTable()->notFound()); }, none,
         [] { return L(QStringLiteral("没有找到这个应用。按回车可关注它，打开后会显示在最上面。")); }},
    };
}

TEST(BeforeTheFirstReport, NothingIsStatedAsReadUntilItComes) {
    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::automatic) continue;
        SCOPED_TRACE(rawValue(language).toStdString());
        Languages languages(language);
        Screens screens(languages);
        for (const Case& c : cases()) EXPECT_EQ(text(c.read(screens)), text(c.before())) << c.what << ", before";
        screens.show(dashtest::healthyReport());
        for (const Case& c : cases()) EXPECT_EQ(text(c.read(screens)), text(c.after())) << c.what << ", after";
    }
}

// A text left empty before the first report (the grade under the score) is still on screen and
// read out as a nameless label.
TEST(BeforeTheFirstReport, NoTextOnScreenIsEmpty) {
    Languages en(AppLanguage::en);
    Screens screens(en);
    for (const QWidget* root : {static_cast<const QWidget*>(&screens.window), static_cast<const QWidget*>(&screens.popover)}) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            if (iface == nullptr || iface->role() != QAccessible::StaticText || iface->state().invisible) continue;
            EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty())
                << widget->metaObject()->className() << " at " << widget->mapTo(root, QPoint()).x() << ","
                << widget->mapTo(root, QPoint()).y() << " in " << root->metaObject()->className();
        }
    }
}

// A status the user's own action set before the report came is theirs, and stays.
TEST(BeforeTheFirstReport, AnActionsStatusShowsAsGiven) {
    Languages en(AppLanguage::en);
    Screens screens(en);
    const DashboardStatus exported{LocalizedText::key(QStringLiteral("报告已导出")), true, QStringLiteral("/tmp/r.html")};
    screens.window.setStatus(exported);
    EXPECT_EQ(screens.main().statusBar()->messageLabel()->text(), exported.message.resolved());
}

}  // namespace
