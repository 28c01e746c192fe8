#pragma once
// Turns a detector trigger into a stored lag event, and tells events as one line of text.

#include "lag/LagDetector.h"
#include "lag/LagEvent.h"
#include "lag/LagSample.h"
#include "localization/LocalizedText.h"
#include "processes/ProcessFamilies.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

namespace LagNarrative {

// At most this many families are blamed for one event.
inline constexpr size_t kMaxCulprits = 3;

// Culprits are the top families by CPU for a CPU spike and by footprint otherwise (ties keep
// their order). `swapDeltaGB` is the detector's recent growth; a swap jump records its own. The
// time zone plays no part in the record: texts are told when shown.
LagEvent makeEvent(const LagTrigger& trigger, const LagSample& sample, const std::vector<AppFamily>& families,
                   double swapDeltaGB, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// "HH:mm" in the zone, the same in every interface language.
QString clock(const QDateTime& time, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

// The event's one-line title.
LocalizedText headline(const LagEvent& event, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

}  // namespace LagNarrative
