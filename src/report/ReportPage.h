#pragma once
// The report page's parts. The page builder in HtmlReport.h puts them together; tests and the
// benchmark reach the pieces here.

#include "engine/HealthReport.h"

#include <QString>

// The two facts about the machine that the header's host line shows.
struct ReportMachine {
    QString hostName;
    QString osVersion;  // the operating system's name and version

    // The live machine's.
    static ReportMachine live();
};

namespace ReportPage {

inline const QString green = QStringLiteral("#3fb950");
inline const QString yellow = QStringLiteral("#d29922");
inline const QString red = QStringLiteral("#f85149");
inline const QString blue = QStringLiteral("#58a6ff");

// Green from 80, yellow from 60, red below.
QString scoreColour(int64_t total);
QString thermalColour(ThermalPressureLevel level);
// Green below `yellowFrom`, yellow below `redFrom`, red otherwise; a value that is not a number is red.
QString levelColour(double value, double yellowFrom, double redFrom);
QString batteryColour(const BatteryStatus& battery);

// The "grid" div with the metric cards, indented for the body.
QString cardGrid(const HealthReport& report);
// The four process-table sections, blank lines between them.
QString processTables(const HealthReport& report);

// The whole document around a finished lag summary line (plain text, escaped here) and a history
// section (markup, inserted as it is; empty for none).
QString render(const HealthReport& report, const QString& lagSummary, const QString& historySection,
               const ReportMachine& machine);

}  // namespace ReportPage
