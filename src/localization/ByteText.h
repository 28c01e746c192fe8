#pragma once
// The short byte-count text ("1.5GB", "512MB"). Lives here because localized texts format byte
// arguments with it; MemoryMetrics::formatBytes is the name the rest of the system uses.

#include <QString>
#include <cstdint>

namespace localization {

// No locale (decimal point "."), no space before the unit, units of 1024.
QString formatByteCount(uint64_t bytes);

}  // namespace localization
