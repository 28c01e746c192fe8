#pragma once
// The lag timeline window's history: the range the user chose (kept in the user defaults), the
// lag monitor's snapshot of it, and whether its query is still out or failed. Queries run on the
// monitor's queue and their answers come back on the main thread; only the newest one counts.
// Main thread only.

#include "lag/TimelineRange.h"
#include "lag/TimelineSnapshot.h"
#include "localization/LocalizedText.h"
#include "viewmodel/MainThreadMailbox.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class LagMonitoring;

namespace platform {
class DefaultsStore;
}

class TimelineHistory final : public QObject {
    Q_OBJECT
public:
    static inline const QString selectionKey = QStringLiteral("timeline.rangeSelection");

    // Restores the stored range; the snapshot stands for the last 24 hours before `now` until the
    // first answer. `monitor` and `defaults` must outlive this.
    TimelineHistory(LagMonitoring& monitor, platform::DefaultsStore& defaults, const QDateTime& now,
                    QObject* parent = nullptr);
    ~TimelineHistory() override;

    const TimelineRangeSelection& selection() const { return selection_; }
    const TimelineSnapshot& snapshot() const { return snapshot_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<LocalizedText>& loadError() const { return loadError_; }

    // Stores the range and asks for it; a range that yields no interval at `now` is ignored.
    void select(const TimelineRangeSelection& selection, const QDateTime& now);
    // Asks again for the range shown, as it stands at `now`.
    void requery(const QDateTime& now);
    // Answers that arrive later go nowhere (quitting).
    void close() { answers_.close(); }

signals:
    // After every change of what the getters return.
    void changed();

private:
    void query(const TimelineRangeSelection& selection, const QDateTime& now);
    void applyAnswer(const QUuid& requestID, TimelineSnapshot snapshot);

    LagMonitoring& monitor_;
    platform::DefaultsStore& defaults_;
    MainThreadMailbox answers_;  // from the monitor's queue to the main thread
    TimelineRangeSelection selection_;
    TimelineSnapshot snapshot_;
    bool isLoading_ = false;
    std::optional<LocalizedText> loadError_;
    QUuid requestID_ = QUuid::createUuid();
};
