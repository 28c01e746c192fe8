#include "metrics/GPUMetrics.h"

#include "platform/GpuStats.h"
#include "platform/Platform.h"

// Kept apart so that code using only the snapshot does not pull in the live machine.
GPUSnapshot GPUMetrics::sample() {
    platform::GpuStats* gpu = platform::livePlatform().gpu;
    if (!gpu) return GPUSnapshot();
    return sample(*gpu);
}
