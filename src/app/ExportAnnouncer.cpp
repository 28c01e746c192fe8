#include "app/ExportAnnouncer.h"

#include "viewmodel/ZQViviviViewModel.h"

#include <QPointer>

ExportAnnouncer::ExportAnnouncer(ZQViviviViewModel& vm, Desktop desktop, QObject* parent)
    : QObject(parent), vm_(vm), desktop_(std::move(desktop)) {
    connect(&vm_, &ZQViviviViewModel::reportExportFinished, this, [this] { announce(true); });
    // A refusal offers no report: the one the status line links to is an older export's.
    connect(&vm_, &ZQViviviViewModel::reportExportRefused, this, [this] { announce(false); });
}

void ExportAnnouncer::announce(bool offerReport) {
    // Without a tray the main window stands in, and its status line says it.
    if (!desktop_.hasTray() || desktop_.mainWindowOnScreen()) return;
    // Taken now: by the time the desktop answers, a later export may have a line of its own.
    Outcome outcome{vm_.statusMessage().resolved(), !vm_.isSuccessStatus(),
                    offerReport ? vm_.latestReportPath() : std::nullopt};
    desktop_.askTrayNotifies([self = QPointer(this), outcome = std::move(outcome)](bool notifies) {
        if (self) self->tell(outcome, notifies);
    });
}

void ExportAnnouncer::tell(const Outcome& outcome, bool trayNotifies) {
    // The line came on screen meanwhile (the user opened the window, or the tray went).
    if (!desktop_.hasTray() || desktop_.mainWindowOnScreen()) return;
    if (!trayNotifies) desktop_.wakeMainWindow();
    else desktop_.notify(outcome.text, outcome.failed, outcome.report);
}
