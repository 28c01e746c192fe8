// The lag detector: the recorded sequences of tests/fixtures/lag replayed, the boundaries of its
// thresholds, windows and cooldowns, and streams whose clock jumps back or whose readings are not
// numbers.

#include "LagReplay.h"
#include "lag/LagDetector.h"
#include "lag/support/LagTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>
#include <map>

using namespace lagtest;

namespace {

using Triggers = std::vector<LagTrigger>;
using Level = MemoryPressureLevel;

// The triggers of each sample that fired something, by sample index.
std::map<size_t, Triggers> fire(LagEventDetector& detector, const std::vector<LagSample>& samples) {
    std::map<size_t, Triggers> fired;
    for (size_t i = 0; i < samples.size(); ++i) {
        Triggers triggers = detector.process(samples[i]);
        if (!triggers.empty()) fired[i] = std::move(triggers);
    }
    return fired;
}

std::map<size_t, Triggers> fire(const std::vector<LagSample>& samples) {
    LagEventDetector detector;
    return fire(detector, samples);
}

std::vector<LagSample> recorded(const char* name) {
    QFile file(fixture(QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    const LagReplay::Samples read = LagReplay::readSamples(file.readAll());
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    return read.samples;
}

// CPU samples every `step` seconds from `from`, all at `cpu`.
std::vector<LagSample> cpuRun(double from, double to, double step, double cpu) {
    std::vector<LagSample> samples;
    for (double t = from; t <= to + 1e-9; t += step) samples.push_back(sample(t, cpu));
    return samples;
}

std::vector<LagSample> operator+(std::vector<LagSample> a, const std::vector<LagSample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LagDetectorRecorded, SpikeHeldForItsWindow) {
    const auto samples = recorded("spike_held.csv");
    ASSERT_EQ(samples.size(), 8u);
    LagEventDetector detector;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Triggers triggers = detector.process(samples[i]);
        // +0 … +9 build, +12 fires with all five samples counted, then it stays used up.
        EXPECT_EQ(detector.cpuSpikeBuilding(), i < 4) << i;
        if (i == 4)
            EXPECT_EQ(triggers, Triggers{LagTrigger::cpuSpike(90, 12)});
        else
            EXPECT_TRUE(triggers.empty()) << i;
    }
}

TEST(LagDetectorRecorded, WarningThenCriticalPressure) {
    const auto fired = fire(recorded("pressure_rise.csv"));
    const std::map<size_t, Triggers> expected{{1, {LagTrigger::memoryPressure(Level::warning)}},
                                              {3, {LagTrigger::memoryPressure(Level::critical)}}};
    EXPECT_EQ(fired, expected);
}

TEST(LagDetectorRecorded, SwapJumpThenMeasuredFromTheNewLevel) {
    const auto samples = recorded("swap_jump.csv");
    LagEventDetector detector;
    const auto fired = fire(detector, samples);
    ASSERT_EQ(fired.size(), 1u);
    ASSERT_EQ(fired.begin()->first, 6u);
    const auto& jump = std::get<LagTrigger::SwapJump>(fired.begin()->second.at(0).value);
    EXPECT_NEAR(jump.deltaGB, 1.2, 1e-9);
    EXPECT_NEAR(detector.recentSwapDeltaGB(), 0.1, 1e-9);  // 3.3 against the reset 3.2
}

TEST(LagDetectorRecorded, LongSaturationCountedOnce) {
    const auto fired = fire(recorded("long_saturation.csv"));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired.begin()->first, 1u);  // +10 s
}

TEST(LagDetectorCpu, ThresholdsAndHysteresis) {
    struct Row {
        const char* what;
        std::vector<LagSample> samples;
        std::map<size_t, Triggers> expected;
    };
    const Row rows[] = {
        {"exactly 85 opens, exactly 75 keeps",
         {sample(0, 85), sample(5, 75), sample(10, 85)},
         {{2, {LagTrigger::cpuSpike(245.0 / 3, 10)}}}},
        {"84.9 opens nothing", {sample(0, 84.9), sample(10, 90), sample(19, 90)}, {}},
        {"74.9 ends the episode", {sample(0, 90), sample(5, 74.9), sample(10, 90), sample(15, 90)}, {}},
        // Band samples count toward the average but never fire, even long past the sustain time.
        {"band after opening",
         cpuRun(0, 0, 5, 90) + cpuRun(5, 25, 5, 80) + cpuRun(30, 30, 5, 90),
         {{6, {LagTrigger::cpuSpike((90 + 5 * 80 + 90) / 7.0, 30)}}}},
        {"a pause of exactly 30 s keeps the episode", {sample(0, 90), sample(30, 90)},
         {{1, {LagTrigger::cpuSpike(90, 30)}}}},
        {"a pause of 31 s restarts it",
         {sample(0, 90), sample(5, 90), sample(36, 90), sample(45, 90), sample(46, 90)},
         {{4, {LagTrigger::cpuSpike(90, 10)}}}},
    };
    for (const auto& row : rows) EXPECT_EQ(fire(row.samples), row.expected) << row.what;
}

TEST(LagDetectorCpu, CooldownBetweenEpisodes) {
    // First spike at +10. A second episode reaching its 10 s at +309 is silent for its whole
    // length, even once the cooldown ends; one reaching it at exactly +310 fires.
    const auto first = cpuRun(0, 10, 5, 95) + cpuRun(15, 15, 5, 50);
    const auto early = first + cpuRun(299, 309, 5, 95) + cpuRun(310, 400, 5, 95);
    EXPECT_EQ(fire(early).size(), 1u);

    const auto onTime = first + cpuRun(300, 310, 5, 95);
    const auto fired = fire(onTime);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(std::prev(fired.end())->first, onTime.size() - 1);
}

TEST(LagDetectorPressure, RisesAndTheirCooldowns) {
    struct Row {
        const char* what;
        std::vector<std::pair<double, Level>> samples;
        std::vector<size_t> firing;
    };
    const Row rows[] = {
        {"first sample at warning fires at once", {{0, Level::warning}}, {0}},
        {"first sample at critical fires at once", {{0, Level::critical}}, {0}},
        {"warning, normal, warning within 300 s fires once",
         {{0, Level::warning}, {10, Level::normal}, {20, Level::warning}},
         {0}},
        {"again after exactly 300 s",
         {{0, Level::warning}, {10, Level::normal}, {20, Level::normal}, {29, Level::normal}, {30, Level::normal},
          {60, Level::normal}, {90, Level::normal}, {120, Level::normal}, {150, Level::normal}, {180, Level::normal},
          {210, Level::normal}, {240, Level::normal}, {270, Level::normal}, {300, Level::warning}},
         {0, 13}},
        {"critical to warning fires nothing", {{0, Level::normal}, {10, Level::critical}, {20, Level::warning}}, {1}},
        {"warning keys and critical keys cool down apart",
         {{0, Level::warning}, {10, Level::critical}, {20, Level::normal}, {30, Level::critical}},
         {0, 1}},
    };
    for (const auto& row : rows) {
        std::vector<LagSample> samples;
        for (const auto& [t, level] : row.samples) samples.push_back(sample(t, 10, level));
        std::vector<size_t> firing;
        for (const auto& [index, triggers] : fire(samples)) {
            firing.push_back(index);
            EXPECT_EQ(triggers, Triggers{LagTrigger::memoryPressure(samples[index].pressure)}) << row.what;
        }
        EXPECT_EQ(firing, row.firing) << row.what;
    }
}

TEST(LagDetectorSwap, WindowBoundaries) {
    LagEventDetector detector;
    auto swap = [&detector](double t, double gb) { return detector.process(sample(t, 10, Level::normal, gb)); };

    EXPECT_TRUE(swap(0, 2.0).empty());  // the first sample never jumps
    EXPECT_EQ(swap(20, 3.0), Triggers{LagTrigger::swapJump(1.0)});  // exactly 1.0 GB fires
    EXPECT_EQ(detector.recentSwapDeltaGB(), 0);  // the window is the one reading
    // Within the cooldown: no trigger, but the window still resets to the new level.
    EXPECT_TRUE(swap(40, 4.5).empty());
    EXPECT_EQ(detector.recentSwapDeltaGB(), 0);
    EXPECT_TRUE(swap(60, 4.0).empty());
    EXPECT_EQ(detector.recentSwapDeltaGB(), 0);  // shrinking is never negative
    EXPECT_TRUE(swap(80, 4.7).empty());
    EXPECT_NEAR(detector.recentSwapDeltaGB(), 0.7, 1e-9);

    // 1.2 GB spread evenly over 400 s grows 0.9 GB in any 300 s: nothing.
    LagEventDetector slow;
    for (int t = 0; t <= 400; t += 20)
        EXPECT_TRUE(slow.process(sample(t, 10, Level::normal, 2.0 + 0.003 * t)).empty()) << t;
    // A reading exactly 300 s old stays in the window.
    LagEventDetector edge;
    for (int t = 0; t <= 300; t += 30) edge.process(sample(t, 10, Level::normal, t == 0 ? 1.0 : 1.5));
    EXPECT_NEAR(edge.recentSwapDeltaGB(), 0.5, 1e-9);
    edge.process(sample(301, 10, Level::normal, 1.5));
    EXPECT_EQ(edge.recentSwapDeltaGB(), 0);
}

TEST(LagDetector, AllThreeInOneSampleInOrder) {
    LagEventDetector detector;
    detector.process(sample(0, 90, Level::normal, 1.0));
    const Triggers triggers = detector.process(sample(10, 100, Level::critical, 2.5));
    EXPECT_EQ(triggers, (Triggers{LagTrigger::cpuSpike(95, 10), LagTrigger::memoryPressure(Level::critical),
                                  LagTrigger::swapJump(1.5)}));
}

TEST(LagDetector, ClockSetBackBlocksNothing) {
    LagEventDetector detector;
    // Spike, pressure and swap all fire around +10 …
    detector.process(sample(0, 95, Level::normal, 1.0));
    EXPECT_EQ(detector.process(sample(10, 95, Level::warning, 2.5)).size(), 3u);
    detector.process(sample(15, 20, Level::normal, 2.5));
    // … then the clock goes back an hour. The next episode, rise and jump fire on their own
    // merits, not an hour later.
    const double back = -3600;
    EXPECT_TRUE(detector.process(sample(back, 95, Level::normal, 2.5)).empty());
    EXPECT_TRUE(detector.cpuSpikeBuilding());
    EXPECT_EQ(detector.process(sample(back + 10, 95, Level::warning, 4.0)),
              (Triggers{LagTrigger::cpuSpike(95, 10), LagTrigger::memoryPressure(Level::warning),
                        LagTrigger::swapJump(1.5)}));

    // An episode open when the clock goes back starts again from the sample after the jump.
    LagEventDetector open;
    open.process(sample(0, 95));
    open.process(sample(8, 95));
    EXPECT_TRUE(open.process(sample(5, 95)).empty());
    EXPECT_TRUE(open.process(sample(14, 95)).empty());  // 9 s into the new episode
    EXPECT_EQ(open.process(sample(15, 95)), Triggers{LagTrigger::cpuSpike(95, 10)});
}

TEST(LagDetector, ReadingsThatAreNotNumbersAreCleaned) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LagSample cleaned(at(0), nan, Level::warning, inf, -inf);
    EXPECT_EQ(cleaned, LagSample(at(0), 0, Level::warning, 0, 0));

    // A NaN reading inside an episode reads as 0 %: it ends the episode and the average of the
    // next one stays a number.
    LagEventDetector detector;
    detector.process(sample(0, 95, Level::normal, 1.0));
    detector.process(LagSample(at(5), nan, Level::normal, 1.0, nan));
    EXPECT_FALSE(detector.cpuSpikeBuilding());
    detector.process(sample(6, 90, Level::normal, 1.0));
    EXPECT_EQ(detector.process(sample(16, 100, Level::normal, 1.0)), Triggers{LagTrigger::cpuSpike(95, 10)});
}

TEST(LagReplayInput, SamplesFileErrorsNameTheLine) {
    struct Row {
        const char* csv;
        const char* error;
        size_t samples;
    };
    const Row rows[] = {
        {"time,cpu,pressure,swap,mem\n# note\n\n1772355900,50,2,1.5,60\n2026-03-01T09:05:03Z,nan,critical,inf,1\n", "",
         2},
        {"1772355900,50,normal,1.5\n", "line 1: want 5 fields (time, cpu, pressure, swap GB, memory %), got 4", 0},
        {"1772355900,50,normal,1.5,60\nsoon,50,normal,1.5,60\n", "line 2: unreadable time", 0},
        {"1772355900,50,3,1.5,60\n", "line 1: unreadable pressure", 0},
        {"\xEF\xBB\xBF" "1772355900,50,normal,1.5,60\r\n", "", 1},
        {"1772355900,50,normal,1,5GB,60\n", "line 1: want 5 fields (time, cpu, pressure, swap GB, memory %), got 6", 0},
        {"1772355900,fifty,normal,1.5,60\n", "line 1: unreadable cpu", 0},
    };
    for (const auto& row : rows) {
        const auto read = LagReplay::readSamples(QByteArray(row.csv));
        EXPECT_EQ(read.error.toStdString(), row.error) << row.csv;
        EXPECT_EQ(read.samples.size(), row.samples) << row.csv;
    }
    const auto read = LagReplay::readSamples(QByteArray(rows[0].csv));
    EXPECT_EQ(read.samples.at(1), LagSample(at(3), 0, Level::critical, 0, 1));
    EXPECT_EQ(read.samples.at(0).pressure, Level::warning);

    EXPECT_FALSE(LagReplay::readFamilies("[{}, 3]").error.isEmpty());
    EXPECT_FALSE(LagReplay::readFamilies("{\"name\": 1}").error.isEmpty());
    EXPECT_EQ(LagReplay::readFamilies("[{\"name\": \"a\", \"cpuPercent\": 5}]").families,
              std::vector<AppFamily>{family("a", 5, 0, false, 0)});
}

}  // namespace
