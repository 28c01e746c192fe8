// A Linux user never reads another desktop's words (its file manager, its menu bar, its kernel and
// file system, its maker): every window, the popover, their menus, the tray and the HTML report, in
// each of the eight languages, with the data that brings up the texts that used to name them.

#include "app/TrayController.h"
#include "engine/HealthReport.h"
#include "lag/LagEvent.h"
#include "localization/support/DesktopWords.h"
#include "processes/NettopParser.h"
#include "report/HtmlReport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/dashboard/DashboardStatusBar.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/timeline/LagTimelineWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPointer>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <set>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_words_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A paint device that keeps the text drawn on it, as a person would read it, and nothing else.
class TextCapture final : public QPaintDevice {
public:
    explicit TextCapture(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QStringList& texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 96;  // the resolutions
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    QSize size_;
    mutable Engine engine_;
};

// A menu's items and their tooltips, its submenus' too.
void menuTexts(const QMenu& menu, QStringList& texts) {
    texts << menu.title();
    for (const QAction* action : menu.actions()) {
        texts << action->text() << action->toolTip();
        if (const QMenu* sub = action->menu()) menuTexts(*sub, texts);
    }
}

// The menu a right click on `widget` opens, caught while it is up, whether it runs its own loop or not.
QStringList contextMenuTexts(QWidget& widget) {
    QStringList texts;
    const auto take = [&texts] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuTexts(*menu, texts);
            menu->close();
        }
    };
    QTimer::singleShot(0, &widget, take);
    const QPoint at = widget.rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    QApplication::processEvents();
    take();
    return texts;
}

// Everything of `window` a person can read: what is drawn, in it and in its own popups, tooltips,
// the names screen readers say, every menu and what right clicks open.
QStringList readableTexts(QWidget& window) {
    QStringList texts;
    window.show();
    QApplication::processEvents();
    std::vector<QWidget*> surfaces{&window};
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->isWindow() && !qobject_cast<QMenu*>(child)) surfaces.push_back(child);
    }
    for (QWidget* surface : surfaces) {
        TextCapture capture(surface->size().expandedTo(QSize(1, 1)));
        surface->render(&capture);
        texts << capture.texts();
    }
    for (QWidget* child : window.findChildren<QWidget*>()) {
        texts << child->toolTip() << child->accessibleName() << child->windowTitle();
        if (const auto* menu = qobject_cast<QMenu*>(child)) menuTexts(*menu, texts);
        if (QString(child->metaObject()->className()).endsWith(QStringLiteral("Row")) && child->isVisible())
            texts << contextMenuTexts(*child);
    }
    texts << window.windowTitle();
    texts.removeAll(QString());
    return texts;
}

// A laptop with everything that used to bring up those words: a worn battery (the maker's
// service), the system services using the network, a GPU that names no model, processes with rows
// and menus, a pinned app, and a lag event with culprits.
HealthReport wordyReport() {
    HealthReport r = popovertest::busyReport();
    r.cpuScore = r.memScore = r.swapScore = r.diskScore = 100;
    r.total = 95;
    r.grade = QStringLiteral("A  (卓越)");
    r.cpu.percent = 12;
    r.cpu.cores = 8;
    r.mem.usedPercent = 40;
    r.mem.pressure = MemoryPressureLevel::normal;
    r.disk.percent = 40;
    r.disk.freeGB = 300;
    r.disk.usedGB = 200;
    r.net = NetRate{40 * 1024, 20 * 1024};
    r.thermal = ThermalMetrics::status(ThermalPressureLevel::nominal);
    r.battery->state = ChargingState::pluggedIn;
    r.battery->chargePercent = 90;
    r.battery->healthPercent = 61;
    r.battery->healthLevel = BatteryHealthLevel::service;
    r.netApps = {AppNetUsage{NettopParser::systemFamily, 30 * 1024, 12 * 1024},
                 AppNetUsage{QStringLiteral("Firefox"), 10 * 1024, 2048}};
    r.topNET = r.topCPU;
    r.topDISK = r.topCPU;
    r.gpu = GPUSnapshot(12, 300, QString());
    ZQWatchedAppInfo pinned;
    pinned.query = pinned.appName = QStringLiteral("Firefox");
    pinned.primaryPID = 4210;
    pinned.familyPIDs = {4210};
    pinned.isRunning = true;
    r.watchedApps = {pinned};
    return r;
}

std::vector<LagEvent> wordyEvents() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {LagEvent(now.addSecs(-600), LagEventKind::cpuSpike, 2, 97, MemoryPressureLevel::normal, 2, 0, 15,
                     {LagCulprit(QStringLiteral("Firefox"), 4210, 12, 88, 2ull << 30, true),
                      LagCulprit(QStringLiteral("cargo"), 9001, 3, 40, 900ull << 20, false)}),
            LagEvent(now.addSecs(-300), LagEventKind::memoryPressure, 1, 30, MemoryPressureLevel::critical, 5, 0, 60,
                     {LagCulprit(QStringLiteral("视频剪辑 Pro 渲染器"), 733, 2, 5, 3ull << 30, true)})};
}

struct NoTimelineActions final : LagTimelineActions {
    void selectTimelineRange(const TimelineRangeSelection&) override {}
    void exportTimelineReport() override {}
    void activateApp(const LagCulprit&) override {}
    void inspectInDashboard(const LagCulprit&, LagEventCategory) override {}
    void revealAppInFinder(const LagCulprit&) override {}
};

TEST(DesktopWords, NoneReachesTheScreenOrTheReportInAnyLanguage) {
    application();
    // For the whole run: the shared language controller, which the tray's popover root uses, binds to it.
    static auto* languages = new popovertest::Languages();
    const HealthReport report = wordyReport();
    const std::vector<LagEvent> events = wordyEvents();
    const QString reportPath = QStringLiteral("/home/u/Desktop/zq-vantorix_2026-12-14.html");

    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::automatic) continue;
        SCOPED_TRACE(rawValue(language).toStdString());
        languages->controller.select(language);
        std::map<QString, QStringList> seen;  // where → texts

        popovertest::PopoverState state(report);
        state.menuBarState.setMetrics({MenuBarMetric::cpu, MenuBarMetric::network, MenuBarMetric::battery}, report);
        state.menuBarState.update(report);

        DashboardWindow dashboard(state.menuBarState, languages->controller,
                                  ReportFileActions{[](const QString&) { return true; }, [](const QString&) { return true; }});
        dashboard.resize(DashboardWindow::defaultWindowSize);
        dashboard.setReport(report, report.netApps);
        dashboard.setPinnedApps({QStringLiteral("Firefox")});
        dashboard.setTimeline({}, events);
        dashboard.setStatus(DashboardStatus{
            LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), {LocalizedArg::string(QStringLiteral("Firefox"))}),
            true, reportPath});
        seen["main window"] = readableTexts(dashboard);

        MenuBarPopoverView popover(state.snap, state.menuBarState, languages->controller);
        seen["popover"] = readableTexts(popover);
        QMenu settings;
        popover.fillSettingsMenu(settings);
        menuTexts(settings, seen["popover menu"]);

        NoTimelineActions actions;
        LagTimelineWindow timeline(actions);
        timeline.resize(900, 640);
        LagTimelineState shown;
        shown.snapshot.interval = DateInterval(QDateTime::currentDateTimeUtc().addDays(-1), QDateTime::currentDateTimeUtc());
        shown.snapshot.events = events;
        shown.snapshot.coveredSeconds = 86400;
        shown.statusMessage =
            LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), {LocalizedArg::string(QStringLiteral("cargo"))});
        timeline.display(shown);
        seen["timeline"] = readableTexts(timeline);

        TrayController tray(state.menuBarState,
                            [&] { return new MenuBarPopoverView(state.snap, state.menuBarState, languages->controller); });
        seen["tray"] << tray.icon().toolTip();
        // Whole as made: a tray host reads it before it ever asks to show it.
        QMenu* trayMenu = tray.icon().contextMenu();
        ASSERT_NE(trayMenu, nullptr);
        menuTexts(*trayMenu, seen["tray menu"]);
        seen["tray panel"] = readableTexts(tray.panel());
        tray.panel().hide();

        const QString html = L10n::shared().withCurrentSnapshot([&] {
            return ZQViviviEngine::generateHTMLReport(report, events, std::nullopt,
                                                      ReportMachine{QStringLiteral("host"), QStringLiteral("Debian GNU/Linux 12")});
        });
        seen["report"] << html;

        for (const auto& [where, texts] : seen) {
            EXPECT_GT(texts.size(), 0) << where.toStdString();
            for (const QString& text : texts) {
                const QRegularExpressionMatch match = testing_l10n::foreignDesktopWords().match(text);
                EXPECT_FALSE(match.hasMatch()) << where.toStdString() << ": \"" << match.captured().toStdString()
                                               << "\" in \"" << text.left(300).toStdString() << "\"";
            }
        }
        // The texts that used to name them are there, in this desktop's words.
        const QString all = [&] {
            QStringList joined;
            for (const auto& [where, texts] : seen) joined << texts;
            return joined.join(u'\n');
        }();
        if (language == AppLanguage::zhHans) {
            for (const char* expected : {"在文件管理器中显示", "已在文件管理器中定位「Firefox」。", "托盘显示", "系统服务",
                                         "建议找厂商检查", "▌ 系统卷空间", "▌ 内存"}) {
                EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
            }
        }
        EXPECT_TRUE(html.contains(QStringLiteral(">GPU</div>")));
    }
}

}  // namespace
