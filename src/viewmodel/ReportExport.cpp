/*
 * Carries an export through three steps: the save dialog answers on the main thread, the write
 * runs on a serial queue, and its result comes back through a mailbox to the main thread and the
 * status callback. Each confirmed path draws a fresh ID, and only the result with the newest ID
 * sets the latest report path. Shutdown closes the mailbox before it waits for the queue.
 */
#include "viewmodel/ReportExport.h"

#include "localization/L10n.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "report/HtmlReport.h"
#include "viewmodel/QtReportSavePanel.h"
#include "viewmodel/ReportSavePanel.h"

#include <QPointer>
#include <QUrl>

HTMLReportSaveResult ReportExport::writeReport(const QString& path, const Contents& contents,
                                               const platform::StopToken& stop) {
    return ZQViviviEngine::saveHTMLReport(path, contents.report, contents.events, contents.timeline,
                                          ReportMachine::live(), stop);
}

ReportExport::ReportExport(ReportSavePanel& panel, platform::Workspace& workspace, Finished finished, QObject* parent,
                           Write write)
    : QObject(parent),
      panel_(panel),
      workspace_(workspace),
      finished_(std::move(finished)),
      write_(std::move(write)),
      results_(this),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel)) {}

ReportExport::~ReportExport() { results_.close(); }

void ReportExport::start(Contents contents, const QDateTime& now) {
    L10n::Runner language = L10n::shared().captureContext();

    ReportSavePanel::Request request;
    request.title = L(QStringLiteral("导出 HTML 报告"));
    request.suggestedFileName = ReportSaving::suggestedFileName(now);
    request.directory = QtReportSavePanel::desktopDirectory();

    QPointer<ReportExport> self(this);
    panel_.run(request, [self, contents = std::move(contents),
                         language = std::move(language)](std::optional<QString> path) {
        // A cancelled dialog returns before the ID changes, so an export still being written stays
        // the newest and its result is applied in full.
        if (!self || !path || path->isEmpty()) return;
        const QUuid exportID = QUuid::createUuid();
        self->exportID_ = exportID;
        // Holds what it needs by value: a write abandoned at quit may outlive this object.
        self->queue_->async([mailbox = self->results_, self, exportID, path = *path, contents, language,
                             write = self->write_, stop = self->abandon_.token()] {
            HTMLReportSaveResult result;
            // The default write renders in the calling thread's language, so on the queue's thread
            // it has to run inside the context captured when the export was started.
            language([&] { result = write(path, contents, stop); });
            mailbox.post([self, exportID, path, result] {
                if (self) self->apply(exportID, path, result.written, result.message);
            });
        });
    });
}

void ReportExport::apply(const QUuid& exportID, const QString& path, bool written, LocalizedText message) {
    if (exportID != exportID_) {
        // A newer export owns the status line, but a lost file must not pass unseen: the failure
        // shows now and stays beside the newer export's outcome.
        if (!written) {
            droppedFailure_ = message;
            finished_(false, std::move(message));
        }
        return;
    }
    // If export A fails after B was confirmed, A's failure is reported at once and kept. When B
    // then succeeds, it is reported as unsuccessful with both messages joined, yet the latest path
    // still points to B's file.
    bool success = written;
    if (droppedFailure_) {
        message = LocalizedText::joined({std::move(message), *droppedFailure_}, QStringLiteral(" · "));
        droppedFailure_.reset();
        success = false;
    }
    latestReportPath_ = written ? std::optional<QString>(path) : std::nullopt;
    finished_(success, std::move(message));
}

bool ReportExport::openLatestReport() {
    return latestReportPath_ && workspace_.openUrl(QUrl::fromLocalFile(*latestReportPath_));
}

bool ReportExport::revealLatestReport() {
    return latestReportPath_ && workspace_.revealInFileManager(*latestReportPath_);
}

void ReportExport::waitUntilWritten() { queue_->waitUntilDrained(); }

void ReportExport::shutDown(std::chrono::steady_clock::time_point deadline) {
    results_.close();
    if (queue_->stopBy(deadline)) return;
    // A write that runs past the quit's bound (a slow or frozen disk) is given up.
    abandon_.requestStop();
    // Counted from now, not from `deadline`, so the write gets the whole grace period to react to
    // the stop request even when the deadline passed long ago.
    if (queue_->stopBy(std::chrono::steady_clock::now() + abandonGrace)) return;
    queue_->abandon();
}
