#include "metrics/MemoryMetrics.h"

#include "platform/Platform.h"
#include "platform/SystemStats.h"

// Kept apart so that code using only the helpers does not pull in the live machine.
MemoryPressureLevel currentMemoryPressureLevel() {
    platform::SystemStats* system = platform::livePlatform().system;
    if (!system) return MemoryPressureLevel::normal;
    return currentMemoryPressureLevel(*system);
}
