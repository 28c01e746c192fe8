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

// The wiring suites, in the same program, make the application at start: a second one would
// outlive them, unfreed.
QApplication& application() {
    static int argc = 1;
    static char name[] = "desktop_words_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance())
                                        ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                        : new QApplication(argc, argv);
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

// What a menu shows: only the items a person chooses from, or also titles, headings and tooltips.
enum class MenuPart { items, all };

// A menu's items and their tooltips, its submenus' too.
void menuTexts(const QMenu& menu, QStringList& texts, MenuPart part = MenuPart::all) {
    if (part == MenuPart::all) texts << menu.title();
    for (const QAction* action : menu.actions()) {
        if (part == MenuPart::all) texts << action->text() << action->toolTip();
        else if (!action->isSeparator() && action->isEnabled()) texts << action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (const QMenu* sub = action->menu()) menuTexts(*sub, texts, part);
    }
}

// The menu a right click on `widget` opens, caught while it is up, whether it runs its own loop or not.
QStringList contextMenuTexts(QWidget& widget, MenuPart part = MenuPart::all) {
    QStringList texts;
    const auto take = [&texts, part] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuTexts(*menu, texts, part);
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

// The menus of a shown window: its own (as they are when they open) and what right clicks on its
// rows open.
QStringList menusOf(QWidget& window, MenuPart part) {
    QStringList texts;
    for (QMenu* menu : window.findChildren<QMenu*>()) {
        if (part == MenuPart::items) emit menu->aboutToShow();
        menuTexts(*menu, texts, part);
    }
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (QString(child->metaObject()->className()).endsWith(QStringLiteral("Row")) && child->isVisible())
            texts << contextMenuTexts(*child, part);
    }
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
    for (QWidget* child : window.findChildren<QWidget*>())
        texts << child->toolTip() << child->accessibleName() << child->windowTitle();
    texts << menusOf(window, MenuPart::all) << window.windowTitle();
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
    void revealInFileManager(const LagCulprit&) override {}
};

// For the whole run: the shared language controller, which the tray's popover root uses, binds to it.
popovertest::Languages& sharedLanguages() {
    static auto* languages = new popovertest::Languages();
    return *languages;
}

// The main window, the popover with its settings menu, the lag timeline and the tray over `report`,
// built in the language in effect.
struct Screens {
    Screens(popovertest::Languages& languages, const HealthReport& report, const std::vector<LagEvent>& events)
        : state(report),
          dashboard(state.menuBarState, languages.controller,
                    ReportFileActions{[](const QString&) { return true; }, [](const QString&) { return true; }}),
          popover(state.snap, state.menuBarState, languages.controller),
          timeline(actions),
          tray(state.menuBarState,
               [this, &languages] { return new MenuBarPopoverView(state.snap, state.menuBarState, languages.controller); }) {
        state.menuBarState.setMetrics({MenuBarMetric::cpu, MenuBarMetric::network, MenuBarMetric::battery}, report);
        state.menuBarState.update(report);

        dashboard.resize(DashboardWindow::defaultWindowSize);
        dashboard.setReport(report, report.netApps);
        dashboard.setPinnedApps({QStringLiteral("Firefox")});
        dashboard.setTimeline({}, events);
        dashboard.setStatus(DashboardStatus{
            LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), {LocalizedArg::string(QStringLiteral("Firefox"))}),
            true, QStringLiteral("/home/u/Desktop/zq-vantorix_2026-12-14.html")});

        popover.fillSettingsMenu(settings);

        timeline.resize(900, 640);
        LagTimelineState shown;
        shown.snapshot.interval = DateInterval(QDateTime::currentDateTimeUtc().addDays(-1), QDateTime::currentDateTimeUtc());
        shown.snapshot.events = events;
        shown.snapshot.coveredSeconds = 86400;
        shown.statusMessage =
            LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), {LocalizedArg::string(QStringLiteral("cargo"))});
        timeline.display(shown);
    }

    popovertest::PopoverState state;
    DashboardWindow dashboard;
    MenuBarPopoverView popover;
    QMenu settings;
    NoTimelineActions actions;
    LagTimelineWindow timeline;
    TrayController tray;
};

TEST(DesktopWords, NoneReachesTheScreenOrTheReportInAnyLanguage) {
    application();
    popovertest::Languages& languages = sharedLanguages();
    const HealthReport report = wordyReport();
    const std::vector<LagEvent> events = wordyEvents();
    // A nearly full disk brings up its advice.
    HealthReport fullDisk = report;
    fullDisk.battery.reset();
    fullDisk.disk.percent = 97;
    fullDisk.disk.freeGB = 4;
    fullDisk.disk.usedGB = 496;
    fullDisk.diskScore = 10;
    fullDisk.total = 70;

    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::automatic) continue;
        SCOPED_TRACE(rawValue(language).toStdString());
        languages.controller.select(language);
        std::map<QString, QStringList> seen;  // where → texts

        Screens screens(languages, report, events);
        seen["main window"] = readableTexts(screens.dashboard);
        seen["popover"] = readableTexts(screens.popover);
        menuTexts(screens.settings, seen["popover menu"]);
        seen["timeline"] = readableTexts(screens.timeline);
        seen["tray"] << screens.tray.icon().toolTip();
        ASSERT_NE(screens.tray.icon().contextMenu(), nullptr);
        // Whole as made: a tray host reads it before it ever asks to show it.
        menuTexts(*screens.tray.icon().contextMenu(), seen["tray menu"]);
        seen["tray panel"] = readableTexts(screens.tray.panel());
        screens.tray.panel().hide();

        popovertest::PopoverState fullState(fullDisk);
        MenuBarPopoverView fullPopover(fullState.snap, fullState.menuBarState, languages.controller);
        seen["popover, disk full"] = readableTexts(fullPopover);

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
                                         "建议找厂商检查", "▌ 系统卷空间", "▌ 内存", "可以清空回收站",
                                         "内核与不可回收: "}) {
                EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
            }
        }
        EXPECT_TRUE(html.contains(QStringLiteral(">GPU</div>")));
    }
}

// The words of a menu item or a link that break sentence case: a first word without its capital
// (unless a number comes first: "7 derniers jours"), a later one with a capital that is neither a
// name (Vantorix, a language's own name) nor an abbreviation (CPU). German writes every noun with a
// capital: there only the first word counts.
QStringList offSentenceCase(const QString& item, bool nounsCapitalised) {
    static const QRegularExpression word(QStringLiteral("\\p{L}[\\p{L}']*"));
    static const QStringList names{QStringLiteral("Vantorix"), QStringLiteral("English"), QStringLiteral("Deutsch"),
                                   QStringLiteral("Français"), QStringLiteral("Español"), QStringLiteral("Português")};
    QStringList off;
    bool first = !item.trimmed().isEmpty() && !item.trimmed().front().isDigit();
    for (auto it = word.globalMatch(item); it.hasNext();) {
        const QString w = it.next().captured();
        // Scripts without case (Chinese, Japanese, Korean) have nothing to break.
        if (w.front().toUpper() == w.front().toLower()) continue;
        const bool capital = w.front().isUpper();
        if (first ? !capital : capital && !nounsCapitalised && !names.contains(w) && w.toUpper() != w) off << w;
        first = false;
    }
    return off;
}

TEST(DesktopWords, MenuItemsAndStatusLinksAreInSentenceCaseInEveryLanguage) {
    application();
    popovertest::Languages& languages = sharedLanguages();
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::de, AppLanguage::fr, AppLanguage::es, AppLanguage::pt}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        languages.controller.select(language);
        Screens screens(languages, wordyReport(), wordyEvents());
        screens.dashboard.show();
        screens.timeline.show();
        screens.popover.show();
        QApplication::processEvents();

        std::map<QString, QStringList> items{
            {"main window", menusOf(screens.dashboard, MenuPart::items)},
            {"popover", menusOf(screens.popover, MenuPart::items)},
            {"timeline", menusOf(screens.timeline, MenuPart::items)},
        };
        menuTexts(screens.settings, items["popover menu"], MenuPart::items);
        menuTexts(*screens.tray.icon().contextMenu(), items["tray menu"], MenuPart::items);
        const DashboardStatusBar* bar = screens.dashboard.findChild<DashboardStatusBar*>();
        ASSERT_NE(bar, nullptr);
        items["status bar"] << bar->openLink()->text() << bar->revealLink()->text();
        for (const auto& [where, texts] : items) {
            // Each kind of menu is there: the rows' and culprits' menus, the pickers' and the settings.
            EXPECT_GE(texts.size(), where == QStringLiteral("status bar") ? 2 : 3) << where.toStdString();
            for (const QString& text : texts)
                EXPECT_EQ(offSentenceCase(text, language == AppLanguage::de), QStringList())
                    << where.toStdString() << ": \"" << text.toStdString() << "\"";
        }
        if (language != AppLanguage::en) continue;
        EXPECT_TRUE(items["main window"].contains(QStringLiteral("Pin this app")));
        EXPECT_TRUE(items["main window"].contains(QStringLiteral("Switch to this app")));
        EXPECT_TRUE(items["timeline"].contains(QStringLiteral("Show in file manager")));
        EXPECT_TRUE(items["status bar"].contains(QStringLiteral("Open report")));
    }
}

}  // namespace
