// bench-links: platform localization metrics processes lag
// The lag pipeline's per-sample work: one detector step with a full swap window (300 s of samples
// every 2 s), one event built from 8 families, and one event's JSON written and read back.

#include "lag/LagDetector.h"
#include "lag/LagEvent.h"
#include "lag/LagNarrative.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

namespace {

const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1772355900000, Qt::UTC);

LagSample steady(int64_t index) {
    // In the hysteresis band after an opening spike, swap wobbling well under a jump: every step
    // walks the whole window and nothing fires.
    const double cpu = index == 0 ? 90 : 76 + static_cast<double>(index % 8);
    return LagSample(kStart.addMSecs(index * 2000), cpu, MemoryPressureLevel::normal,
                     4.0 + 0.1 * static_cast<double>(index % 5), 70);
}

void detectorStep(benchmark::State& state) {
    LagEventDetector detector;
    int64_t index = 0;
    for (; index < 200; ++index) detector.process(steady(index));
    for (auto _ : state) {
        auto triggers = detector.process(steady(index++));
        benchmark::DoNotOptimize(triggers);
    }
}

std::vector<AppFamily> eightFamilies() {
    std::vector<AppFamily> families;
    for (int i = 0; i < 8; ++i)
        families.push_back(AppFamily{QStringLiteral("Family %1").arg(i), 1000 + i, 1 + i, 5.0 * ((i * 3) % 8),
                                     (uint64_t{1} << 28) * static_cast<uint64_t>((i * 5) % 8 + 1), i % 2 == 0});
    return families;
}

void buildEvent(benchmark::State& state, const LagTrigger& trigger) {
    const std::vector<AppFamily> families = eightFamilies();
    const LagSample sample(kStart, 97, MemoryPressureLevel::warning, 2.5, 81);
    for (auto _ : state) benchmark::DoNotOptimize(LagNarrative::makeEvent(trigger, sample, families, 0.3));
}

void eventBuildCpuSpike(benchmark::State& state) { buildEvent(state, LagTrigger::cpuSpike(96, 12)); }
void eventBuildMemoryPressure(benchmark::State& state) {
    buildEvent(state, LagTrigger::memoryPressure(MemoryPressureLevel::critical));
}

void eventJsonRoundTrip(benchmark::State& state) {
    const LagEvent event = LagNarrative::makeEvent(LagTrigger::cpuSpike(96, 12),
                                                   LagSample(kStart, 97, MemoryPressureLevel::warning, 2.5, 81),
                                                   eightFamilies(), 0.3);
    for (auto _ : state) {
        const QByteArray text = QJsonDocument(*event.toJson()).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(LagEvent::fromJson(QJsonDocument::fromJson(text).object()));
    }
}

}  // namespace

BENCHMARK(detectorStep);
BENCHMARK(eventBuildCpuSpike);
BENCHMARK(eventBuildMemoryPressure);
BENCHMARK(eventJsonRoundTrip);
BENCHMARK_MAIN();
