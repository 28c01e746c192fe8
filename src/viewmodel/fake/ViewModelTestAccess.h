#pragma once
// What tests read of the view model beyond what the views see: the refresh state and the jobs
// behind it.

#include "viewmodel/ZQViviviViewModel.h"

#include <optional>

namespace fake {

struct ViewModelTestAccess {
    using Activity = ZQViviviViewModel::Activity;

    // The state the refresh timer runs for; none before the first timer.
    static std::optional<UIActivityState> timerState(const ZQViviviViewModel& vm) { return vm.timerState_; }
    static bool isRefreshing(const ZQViviviViewModel& vm) { return vm.isRefreshing_; }
    // What the last refresh found on screen.
    static bool mainWindowShown(const ZQViviviViewModel& vm) { return vm.mainWindowShown_; }
    static bool popoverShown(const ZQViviviViewModel& vm) { return vm.popoverShown_; }
    // Looks at the windows and changes nothing.
    static Activity observedActivity(const ZQViviviViewModel& vm) { return vm.observedActivity(); }
    static UIActivityState currentActivity(const ZQViviviViewModel& vm) { return vm.currentActivity(); }
    // Blocks until every confirmed export has been written.
    static void waitForReportExports(ZQViviviViewModel& vm) { vm.reportExport_->waitUntilWritten(); }
};

}  // namespace fake
