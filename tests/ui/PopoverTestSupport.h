#pragma once
// What the popover suites share: the shipped string tables in a chosen language, a label selection
// over in-memory defaults, reports of a busy and of an idle machine, and a place for screenshots.

#include "common/TestFonts.h"
#include "engine/HealthReport.h"
#include "localization/L10n.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "menubar/MenuBarState.h"
#include "menubar/PopoverSnapshot.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "ui_style/LanguageController.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <memory>

namespace popovertest {

// The real tables of resources/, on a Chinese system; `language` is the user's choice.
class Languages {
public:
    explicit Languages(AppLanguage language = AppLanguage::zhHans)
        : defaults_(platform::makeMemoryDefaults()),
          engine_(*defaults_, [] { return QStringList{QStringLiteral("zh-Hans-CN")}; },
                  QStringLiteral(VANTORIX_RESOURCES)),
          scope_(engine_),
          controller(engine_, platform::NotificationCenter::shared()) {
        controller.select(language);
    }

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;
    L10n engine_;
    L10n::ScopedShared scope_;

public:
    LanguageController controller;
};

inline ZQProcessInfo process(int64_t pid, QString name, double cpu, double footprintMB, double diskRate = 0,
                             uint64_t diskTotal = 0, double net = 0) {
    ZQProcessInfo p;
    p.pid = pid;
    p.displayName = std::move(name);
    p.cpu = cpu;
    p.footprintMB = footprintMB;
    p.mem = footprintMB / 163.84;
    p.diskBytesPerSec = diskRate;
    p.diskCumulativeBytes = diskTotal;
    p.netBytesPerSec = net;
    return p;
}

// A machine at rest with nothing to list.
inline HealthReport idleReport() {
    HealthReport r;
    r.cpuScore = 100;
    r.memScore = 100;
    r.swapScore = 100;
    r.diskScore = 100;
    r.total = 96;
    r.grade = QStringLiteral("A");
    r.cpu.percent = 4;
    r.cpu.userPercent = 2.5;
    r.cpu.sysPercent = 1.5;
    r.mem.totalGB = 16;
    r.mem.usedGB = 6.2;
    r.mem.usedPercent = 38.75;
    r.disk.totalGB = 500;
    r.disk.freeGB = 320;
    r.disk.usedGB = 180;
    r.disk.percent = 36;
    r.timestamp = QStringLiteral("2026-12-14 09:05:07");
    return r;
}

// A busy laptop on battery: high CPU, memory under pressure, a nearly full disk, a warm machine,
// two accessories, and apps with every kind of awkward name.
inline HealthReport busyReport() {
    HealthReport r = idleReport();
    r.cpuScore = 55;
    r.memScore = 70;
    r.swapScore = 80;
    r.diskScore = 60;
    r.total = 68;
    r.grade = QStringLiteral("C");
    r.cpu.percent = 87;
    r.cpu.userPercent = 61.24;
    r.cpu.sysPercent = 25.8;
    r.mem.usedGB = 14.1;
    r.mem.usedPercent = 88.1;
    r.mem.swapUsedGB = 2.5;
    r.mem.pressure = MemoryPressureLevel::warning;
    r.disk.freeGB = 40;
    r.disk.usedGB = 460;
    r.disk.percent = 92;
    r.net = NetRate{2.4 * 1048576, 310 * 1024};
    r.netApps = {AppNetUsage{QStringLiteral("Backup"), 600, 423}, AppNetUsage{QStringLiteral("Firefox"), 2048, 512}};
    r.battery = BatteryStatus{};
    r.battery->chargePercent = 35;
    r.battery->state = ChargingState::onBattery;
    r.battery->minutesRemaining = 95;
    r.thermal = ThermalMetrics::status(ThermalPressureLevel::fair);
    r.peripherals = {PeripheralBatteryItem{QStringLiteral("MX Master 3"), 80, true},
                     PeripheralBatteryItem{QStringLiteral("Keychron K2"), 45, false}};
    r.topCPU = {process(4210, QStringLiteral("Firefox"), 142.6, 2310, 0, 0, 2560),
                process(9001, QStringLiteral("<b>x</b> & Co"), 63.2, 512, 2e6, 9e8),
                process(733, QStringLiteral("视频剪辑 Pro 渲染器"), 21.4, 1800),
                process(88, QStringLiteral("🎵 Music"), 3.1, 240)};
    r.topMEM = {process(4210, QStringLiteral("Firefox"), 142.6, 2310, 0, 0, 2560),
                process(733, QStringLiteral("视频剪辑 Pro 渲染器"), 21.4, 1800),
                process(1200, QString(200, QChar(u'W')), 0.4, 1024)};
    return r;
}

// Owns the label state and the popover snapshot, over in-memory defaults.
class PopoverState {
public:
    explicit PopoverState(HealthReport report)
        : defaults_(platform::makeMemoryDefaults()), selection(*defaults_), menuBarState(selection),
          snap(std::move(report)) {}

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;

public:
    MenuBarMetricsSelection selection;
    MenuBarState menuBarState;
    PopoverSnapshot snap;
};

inline QString outputPath(const QString& name) { return testfonts::outputPath(name); }

}  // namespace popovertest
