/*
 * Keeps the chosen range and a snapshot of its history. A new selection shows an empty placeholder
 * until its answer comes, while a requery leaves the present snapshot up. Each query draws a fresh
 * ID, and its answer crosses to the main thread through a mailbox, where an answer with an older
 * ID is dropped.
 */
#include "viewmodel/TimelineHistory.h"

#include "platform/DefaultsStore.h"
#include "viewmodel/LagMonitoring.h"

#include <QPointer>

namespace {

TimelineRangeSelection restoredSelection(const platform::DefaultsStore& defaults, const QDateTime& now) {
    // A damaged or no longer valid value is ignored and left in place until the next choice.
    if (const std::optional<QVariant> stored = defaults.value(TimelineHistory::selectionKey)) {
        if (const auto selection = TimelineRangeSelection::fromJson(stored->toByteArray())) {
            // No first recorded time is known before the first answer, hence the nullopt. A
            // selection that parses but yields no interval falls through to the default range.
            if (selection->interval(now, std::nullopt)) return *selection;
        }
    }
    return TimelineRangeSelection{};
}

}  // namespace

TimelineHistory::TimelineHistory(LagMonitoring& monitor, platform::DefaultsStore& defaults, const QDateTime& now,
                                 QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      defaults_(defaults),
      answers_(this),
      selection_(restoredSelection(defaults, now)) {
    snapshot_.interval = DateInterval(now.addSecs(-86400), now);
    snapshot_.resolution = TimelineResolution::minute;
}

TimelineHistory::~TimelineHistory() { answers_.close(); }

void TimelineHistory::select(const TimelineRangeSelection& selection, const QDateTime& now) {
    // Worked out before anything is touched, so a refused selection leaves the range, the stored
    // value and the snapshot unchanged.
    const std::optional<DateInterval> interval = selection.interval(now, snapshot_.firstRecordedAt);
    if (!interval) return;
    selection_ = selection;
    defaults_.setValue(selectionKey, selection.toJson());
    TimelineSnapshot placeholder;
    placeholder.interval = *interval;
    placeholder.resolution = TimelineResolutions::forInterval(*interval);
    // Carried over because the next selection reads it from the snapshot, possibly before this
    // query has been answered.
    placeholder.firstRecordedAt = snapshot_.firstRecordedAt;
    snapshot_ = std::move(placeholder);
    emit changed();
    query(selection, now);
}

void TimelineHistory::requery(const QDateTime& now) { query(selection_, now); }

void TimelineHistory::query(const TimelineRangeSelection& selection, const QDateTime& now) {
    const QUuid requestID = QUuid::createUuid();
    requestID_ = requestID;
    isLoading_ = true;
    loadError_.reset();
    emit changed();
    const MainThreadMailbox mailbox = answers_;
    QPointer<TimelineHistory> self(this);
    monitor_.query(selection, now, [mailbox, self, requestID](TimelineSnapshot snapshot) {
        mailbox.post([self, requestID, snapshot = std::move(snapshot)]() mutable {
            if (self) self->applyAnswer(requestID, std::move(snapshot));
        });
    });
}

void TimelineHistory::applyAnswer(const QUuid& requestID, TimelineSnapshot snapshot) {
    // A newer query is running; its own answer ends the loading state.
    if (requestID != requestID_) return;
    // Computed before the snapshot is moved away. An unreadable history that still brought buckets
    // or events sets no load error; what arrived is shown.
    const bool failedEmpty = historyUnreadable(snapshot) && snapshot.buckets.empty() && snapshot.events.empty();
    snapshot_ = std::move(snapshot);
    isLoading_ = false;
    if (failedEmpty) loadError_ = LocalizedText::key(QStringLiteral("读取历史记录失败，请重试"));
    emit changed();
}
