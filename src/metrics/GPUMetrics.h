#pragma once
// The graphics processor's current utilisation and the memory it has in use.

#include <QString>
#include <cstdint>

namespace platform {
class GpuStats;
}

struct GPUSnapshot {
    int64_t percent = 0;    // always within 0...100
    double memoryMB = 0;    // MiB, never negative
    QString model;

    GPUSnapshot() = default;
    explicit GPUSnapshot(int64_t percent, double memoryMB = 0, QString model = {});

    bool operator==(const GPUSnapshot&) const = default;
};

namespace GPUMetrics {

// The name shown for a graphics processor whose driver gives no model: a word of every language.
inline const QString unknownModel = QStringLiteral("GPU");

// The first accelerator that publishes performance statistics decides; the default snapshot when
// none does.
GPUSnapshot sample(platform::GpuStats& gpu);
// Same, from the live machine.
GPUSnapshot sample();

}  // namespace GPUMetrics
