#pragma once
// The HTML report's export: the save dialog, then the file written on the export queue with what
// was shown when the export was asked for, in the language of then; and the newest file written,
// which the status bar opens or shows. Main thread only, but for the writing.

#include "engine/HealthReport.h"
#include "lag/LagEvent.h"
#include "lag/TimelineSnapshot.h"
#include "localization/LocalizedText.h"
#include "platform/StopToken.h"
#include "report/ReportSaving.h"
#include "viewmodel/MainThreadMailbox.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ReportSavePanel;

namespace platform {
class SerialQueue;
class Workspace;
}  // namespace platform

class ReportExport final : public QObject {
    Q_OBJECT
public:
    static inline const QString queueLabel = QStringLiteral("com.ostrawen.vantorix.report-export");

    // How an export ended, for the status line. An older export's failure still comes through
    // while a newer one runs, and joins the newer one's outcome.
    using Finished = std::function<void(bool success, LocalizedText message)>;

    struct Contents {
        HealthReport report;
        std::vector<LagEvent> events;
        std::optional<TimelineSnapshot> timeline;  // the range the timeline window shows
    };

    // Renders and writes one export on the export queue; `stop` abandons it (ReportSaving::write).
    using Write = std::function<HTMLReportSaveResult(const QString& path, const Contents& contents,
                                                     const platform::StopToken& stop)>;
    // The report in the language of the calling thread, written atomically.
    static HTMLReportSaveResult writeReport(const QString& path, const Contents& contents, const platform::StopToken& stop);

    // `panel` and `workspace` must outlive this. `write` is replaced by tests.
    ReportExport(ReportSavePanel& panel, platform::Workspace& workspace, Finished finished, QObject* parent = nullptr,
                 Write write = &ReportExport::writeReport);
    ~ReportExport() override;

    // Opens the dialog (`now` names the file it suggests); a file chosen is written with `contents`.
    void start(Contents contents, const QDateTime& now);

    // The file the newest export wrote; nothing before any export and after a failed one.
    const std::optional<QString>& latestReportPath() const { return latestReportPath_; }
    // False when the desktop did not do it.
    bool openLatestReport();
    bool revealLatestReport();

    // Blocks until every confirmed export has been written.
    void waitUntilWritten();
    // Quitting: results go nowhere from now on; the exports confirmed so far are written until
    // `deadline`. One still being written then is abandoned: nothing of it stays (it has no name
    // until it is whole; where the file system cannot do that, its staging file is removed as soon as
    // the disk answers the write it waits for, or by the next export into that folder), and the
    // report never stands half written under its name; those not begun are not written. The queue's
    // thread is joined, or, when the write does not answer within abandonGrace, left to end on its
    // own.
    void shutDown(std::chrono::steady_clock::time_point deadline);
    // How long an abandoned write has to notice and remove its file.
    static constexpr std::chrono::milliseconds abandonGrace{250};

private:
    void apply(const QUuid& exportID, const QString& path, bool written, LocalizedText message);

    ReportSavePanel& panel_;
    platform::Workspace& workspace_;
    Finished finished_;
    std::optional<QString> latestReportPath_;
    QUuid exportID_ = QUuid::createUuid();
    std::optional<LocalizedText> droppedFailure_;  // of an older export, since the newest was confirmed
    Write write_;
    platform::StopSource abandon_;  // for the write in flight at quit
    MainThreadMailbox results_;
    // Last: destroyed first, so every queued write still runs, with its result going nowhere.
    std::unique_ptr<platform::SerialQueue> queue_;
};
