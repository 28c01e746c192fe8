#pragma once
// What the suites of the app lists share: the main window on screen with a busy table, keys pressed
// where the focus is, every focus change recorded, and the timeline showing a month of events.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/dashboard/PinnedAppRow.h"
#include "ui/dashboard/ProcessRow.h"
#include "ui/dashboard/ProcessTableSection.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace tabletest {

// A key pressed where the focus is, as the window system delivers it.
inline void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target) << "nothing has the focus";
    QKeyEvent down(QEvent::KeyPress, k, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, k, modifiers);
    QApplication::sendEvent(target, &up);
    uitest::drainEvents();
}

inline QWidget* focus() {
    return QApplication::focusWidget();
}

// Every widget the focus lands on, in order, from now until it goes out of scope.
class FocusLog {
public:
    FocusLog() {
        connection_ = QObject::connect(qApp, &QApplication::focusChanged, qApp,
                                       [this](QWidget*, QWidget* now) { landed.emplace_back(now); });
    }
    ~FocusLog() { QObject::disconnect(connection_); }
    FocusLog(const FocusLog&) = delete;
    FocusLog& operator=(const FocusLog&) = delete;

    std::vector<QPointer<QWidget>> landed;

private:
    QMetaObject::Connection connection_;
};

// The main window on screen with the pinned apps of a busy machine and its table of families.
struct BusyWindow {
    explicit BusyWindow(HealthReport r, popovertest::Languages& languages)
        : state(dashtest::healthyReport()),
          window(state.menuBarState, languages.controller, desktop.actions()),
          report(std::move(r)) {
        window.setPinnedApps(pins);
        refresh();
        window.resize(DashboardWindow::defaultWindowSize);
        window.show();
        window.activateWindow();
        uitest::drainEvents();
        table = window.content()->processTable();
        QObject::connect(table, &ProcessTableSection::activateProcessRequested, table,
                         [this](const ZQProcessInfo& p) { activated << p.displayName; });
        QObject::connect(table, &ProcessTableSection::pinRequested, table, [this](const QString& name) { pinned << name; });
    }
    void refresh() {
        window.setReport(report, report.netApps);
        uitest::drainEvents();
    }
    ProcessRow* rowOf(const QString& name) const {
        for (ProcessRow* row : table->processRows())
            if (row->process().displayName == name) return row;
        return nullptr;
    }
    // The family's row, given the focus as a click gives it; none when the family has no row.
    ProcessRow* focusOn(const QString& name) const {
        ProcessRow* row = rowOf(name);
        if (row) row->setFocus(Qt::MouseFocusReason);
        return row;
    }
    ZQProcessInfo* familyOf(const QString& name) {
        for (auto* list : {&report.topCPU, &report.topMEM})
            for (ZQProcessInfo& p : *list)
                if (p.displayName == name) return &p;
        return nullptr;
    }
    // The family leaves the machine's top lists.
    void drop(const QString& name) {
        for (auto* list : {&report.topCPU, &report.topMEM})
            list->erase(std::remove_if(list->begin(), list->end(), [&](const ZQProcessInfo& p) { return p.displayName == name; }),
                        list->end());
    }
    // The names the table's rows show, top to bottom.
    QStringList shownNames() const {
        QStringList names;
        for (const PinnedAppRow* row : table->pinnedRows()) names << row->nameLabel()->text();
        for (const ProcessRow* row : table->processRows()) names << row->process().displayName;
        return names;
    }

    QStringList pins = dashtest::busyPins;
    popovertest::PopoverState state;
    dashtest::FakeDesktop desktop;
    DashboardWindow window;
    HealthReport report;
    ProcessTableSection* table = nullptr;
    QStringList activated;
    QStringList pinned;
};

// The timeline on screen, showing the last 30 days of a year of events.
struct ShownTimeline {
    explicit ShownTimeline(popovertest::Languages& languages) : window(fake, languages.controller) {
        fake.window = &window;
        window.resize(900, 800);
        window.show();
        window.activateWindow();
        window.choose(days30);
        uitest::drainEvents();
    }
    // The app rows of the cards built, in the list's order.
    std::vector<CulpritProcessRow*> appRows() const {
        std::vector<CulpritProcessRow*> apps;
        for (const LagEventCard* card : window.cards()) {
            std::vector<QWidget*> rows;
            card->appendAppRows(rows);
            for (QWidget* row : rows) apps.push_back(static_cast<CulpritProcessRow*>(row));
        }
        return apps;
    }

    const TimelineRangeSelection days30{TimelineRangePreset::days30, std::nullopt, std::nullopt};
    timelinetest::FakeTimeline fake;
    LagTimelineWindow window;
};

}  // namespace tabletest
