#pragma once
// The app that uses the most CPU or memory, as the headline texts name it.

#include "metrics/SampleRecords.h"

#include <QString>
#include <cstdint>
#include <optional>

struct TopConsumer {
    QString name;              // display name of the app or process family
    double cpuPercent = 0;
    uint64_t footprintBytes = 0;

    // From one process row. A negative or NaN footprint gives 0 bytes; one past 2^64 bytes saturates.
    static TopConsumer from(const ZQProcessInfo& row);

    bool operator==(const TopConsumer&) const = default;
};

// Absent for an absent row.
std::optional<TopConsumer> topConsumer(const ZQProcessInfo* row);
