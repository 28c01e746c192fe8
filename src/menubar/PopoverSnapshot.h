#pragma once
// The report and the process order the menu-bar popover shows. A report is never compared, so every
// new one is announced; the order is announced only when it changes. Main thread only.

#include "engine/HealthReport.h"
#include "metrics/ProcessTableLogic.h"

#include <QObject>

class PopoverSnapshot : public QObject {
    Q_OBJECT

public:
    explicit PopoverSnapshot(HealthReport report, QObject* parent = nullptr);

    const HealthReport& report() const { return report_; }
    void setReport(HealthReport report);

    // Starts at cpu whatever the report holds; not stored between runs.
    ProcessSortKey sort() const { return sort_; }
    void setSort(ProcessSortKey sort);

signals:
    void reportChanged();
    void sortChanged();

private:
    HealthReport report_;
    ProcessSortKey sort_ = ProcessSortKey::cpu;
};
