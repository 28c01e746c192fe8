#pragma once
// What the main-window suites share: a healthy and a struggling machine's reports, a window over
// the real string tables with fake desktop links, and screenshots in light and dark.

#include "ui/PopoverTestSupport.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace dashtest {

inline HealthReport healthyReport() {
    HealthReport r = popovertest::idleReport();
    r.grade = QStringLiteral("A  (卓越)");
    return r;
}

inline HealthReport strugglingReport() {
    HealthReport r = popovertest::busyReport();
    r.total = 48;
    r.grade = QStringLiteral("D  (警告)");
    r.cpuScore = 30;
    r.issue = LocalizedText::key(QStringLiteral("内存压力"));
    r.thermal = ThermalMetrics::status(ThermalPressureLevel::serious);
    return r;
}

// The links' calls and what the desktop answers.
struct FakeDesktop {
    // Read at each call, so a test can flip it after the window is built; the path is recorded
    // even when the answer is false.
    bool accepts = true;
    std::vector<QString> opened;
    std::vector<QString> revealed;

    // Both callbacks capture `this`, so the FakeDesktop must stay in place and outlive whatever
    // holds them.
    ReportFileActions actions() {
        return {[this](const QString& path) {
                    opened.push_back(path);
                    return accepts;
                },
                [this](const QString& path) {
                    revealed.push_back(path);
                    return accepts;
                }};
    }
};

// Renders `widget` at `size` in both appearances and saves "<name>-light.png" and "<name>-dark.png".
inline void screenshots(QWidget& widget, QSize size, const QString& name) {
    widget.resize(size);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        uitest::useAppearance(appearance);
        // Lets what the appearance change queued run before the grab.
        uitest::drainEvents();
        const QImage image = widget.grab().toImage();
        const QString path = popovertest::outputPath(
            name + (appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        // EXPECT rather than ASSERT: a failed save still lets the other appearance be drawn and
        // the light one be restored below.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    uitest::useAppearance(Appearance::light);
}

}  // namespace dashtest

namespace dashtest {

inline ZQProcessInfo family(int64_t pid, QString name, double cpu, double footprintMB, std::vector<int64_t> members = {},
                            QStringList names = {}) {
    ZQProcessInfo p = popovertest::process(pid, std::move(name), cpu, footprintMB);
    p.user = QStringLiteral("user");
    p.memberPIDs = std::move(members);
    p.searchNames = std::move(names);
    return p;
}

inline ZQWatchedAppInfo pinnedApp(QString query, QString appName, std::vector<int32_t> pids, double cpu = 0) {
    ZQWatchedAppInfo app;
    app.query = std::move(query);
    app.appName = std::move(appName);
    app.familyPIDs = std::move(pids);
    // Reads the member because `pids` has been moved from; no PIDs means not running, with zero
    // memory below.
    app.isRunning = !app.familyPIDs.empty();
    app.totalCPU = cpu;
    app.totalFootprintMB = app.isRunning ? 850 : 0;
    app.totalRSSMB = app.isRunning ? 910 : 0;
    return app;
}

// A busy machine's table: two pinned apps (one not running) and many families, some with
// awkward names.
inline HealthReport busyTableReport(int families = 40) {
    HealthReport r = strugglingReport();
    r.topCPU.clear();
    r.topMEM.clear();
    for (int i = 0; i < families; ++i) {
        // Steps of 10 keep the three member PIDs of one family clear of the next: 1000 to 1002,
        // then 1010 to 1012.
        const int64_t pid = 1000 + i * 10;
        QString name = i % 7 == 3 ? QStringLiteral("视频剪辑 Pro 渲染器 %1").arg(i) : QStringLiteral("App %1").arg(i);
        // Replaced before the family is built, so the search names carry the markup too.
        if (i == 5) name = QStringLiteral("<b>Tom</b> & Jerry's Very Long Helper Application Name That Goes On");
        // CPU falls by 3.7 a family, from 150 to 5.7 at i = 39; from i = 41 it would be negative.
        // Even i goes to topCPU and odd to topMEM, so the default 40 give 20 each, with no family
        // in both.
        ZQProcessInfo p = family(pid, name, 150.0 - i * 3.7, 4000.0 / (i + 1), {pid, pid + 1, pid + 2},
                                 {name, QStringLiteral("helper-%1").arg(i)});
        p.diskBytesPerSec = i % 4 == 0 ? 1.5e6 / (i + 1) : 0;
        p.diskCumulativeBytes = uint64_t(i) * 7340032;
        p.netBytesPerSec = i % 3 == 0 ? 90000.0 / (i + 1) : 0;
        (i % 2 ? r.topMEM : r.topCPU).push_back(p);
    }
    r.watchedApps = {pinnedApp(QStringLiteral("Firefox"), QStringLiteral("Firefox"), {4210, 4211, 4212}, 142.6),
                     pinnedApp(QStringLiteral("Slack"), QString(), {})};
    return r;
}

// "slack" differs in case from the report's "Slack" query.
inline const QStringList busyPins{QStringLiteral("Firefox"), QStringLiteral("slack")};

}  // namespace dashtest
