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
    bool accepts = true;
    std::vector<QString> opened;
    std::vector<QString> revealed;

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
        uitest::drainEvents();
        const QImage image = widget.grab().toImage();
        const QString path = popovertest::outputPath(
            name + (appearance == Appearance::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    uitest::useAppearance(Appearance::light);
}

}  // namespace dashtest
