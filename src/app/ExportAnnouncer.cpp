#include "app/ExportAnnouncer.h"

#include "viewmodel/ZQViviviViewModel.h"

ExportAnnouncer::ExportAnnouncer(ZQViviviViewModel& vm, Desktop desktop, QObject* parent)
    : QObject(parent), vm_(vm), desktop_(std::move(desktop)) {
    connect(&vm_, &ZQViviviViewModel::reportExportFinished, this, [this] { announce(true); });
    // A refusal offers no report: the one the status line links to is an older export's.
    connect(&vm_, &ZQViviviViewModel::reportExportRefused, this, [this] { announce(false); });
}

void ExportAnnouncer::announce(bool offerReport) {
    // Without a tray the main window stands in, and its status line says it.
    if (!desktop_.hasTray() || desktop_.mainWindowOnScreen()) return;
    if (!desktop_.trayNotifies()) {
        desktop_.wakeMainWindow();
        return;
    }
    desktop_.notify(vm_.statusMessage().resolved(), !vm_.isSuccessStatus(),
                    offerReport ? vm_.latestReportPath() : std::nullopt);
}
