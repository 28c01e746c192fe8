#include "lag/LagDetector.h"

#include <algorithm>
#include <utility>

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

LagEventDetector::LagEventDetector(LagDetectorConfig config) : config_(config) {}

std::vector<LagTrigger> LagEventDetector::process(const LagSample& sample) {
    std::vector<LagTrigger> triggers;
    const QDateTime& t = sample.t;

    // A long pause, or a clock set back, breaks the stream: an episode or a window dated in the
    // future would otherwise hold detection back for the size of the jump.
    if (lastSampleTime_) {
        const double gap = secondsBetween(*lastSampleTime_, t);
        if (gap > config_.maxSampleGapSeconds || gap < 0) {
            resetEpisode();
            swapWindow_.clear();
        }
    }
    lastSampleTime_ = t;

    const double cpu = sample.cpuPercent;
    if (cpu >= config_.cpuThreshold) {
        if (!cpuHighSince_) {
            resetEpisode();
            cpuHighSince_ = t;
        }
        cpuSum_ += cpu;
        cpuCount_ += 1;
        if (!cpuEpisodeFired_) {
            const double elapsed = secondsBetween(*cpuHighSince_, t);
            if (elapsed >= config_.cpuSustainSeconds) {
                // Used up even when the cooldown swallows the trigger.
                cpuEpisodeFired_ = true;
                if (cooledDown(CooldownKey::cpu, t)) {
                    markFired(CooldownKey::cpu, t);
                    triggers.push_back(
                        LagTrigger::cpuSpike(cpuSum_ / static_cast<double>(std::max<int64_t>(cpuCount_, 1)), elapsed));
                }
            }
        }
    } else if (cpu < config_.cpuRelease) {
        resetEpisode();
    } else if (cpuHighSince_) {
        // The hysteresis band counts toward the average but never fires.
        cpuSum_ += cpu;
        cpuCount_ += 1;
    }

    const MemoryPressureLevel pressure = sample.pressure;
    if (rawValue(pressure) > rawValue(lastPressure_) && rawValue(pressure) >= rawValue(MemoryPressureLevel::warning)) {
        const CooldownKey key =
            pressure == MemoryPressureLevel::critical ? CooldownKey::pressureCritical : CooldownKey::pressureWarning;
        if (cooledDown(key, t)) {
            markFired(key, t);
            triggers.push_back(LagTrigger::memoryPressure(pressure));
        }
    }
    lastPressure_ = pressure;

    std::erase_if(swapWindow_,
                  [&](const SwapReading& reading) { return secondsBetween(reading.t, t) > config_.swapWindowSeconds; });
    swapWindow_.push_back({t, sample.swapUsedGB});
    const double delta = sample.swapUsedGB - smallestSwapInWindow();
    if (delta >= config_.swapJumpGB) {
        if (cooledDown(CooldownKey::swap, t)) {
            markFired(CooldownKey::swap, t);
            triggers.push_back(LagTrigger::swapJump(delta));
        }
        // The next jump is measured from here, fired or not.
        swapWindow_.assign(1, SwapReading{t, sample.swapUsedGB});
    }
    return triggers;
}

double LagEventDetector::recentSwapDeltaGB() const {
    if (swapWindow_.empty()) return 0;
    return std::max(0.0, swapWindow_.back().gb - smallestSwapInWindow());
}

void LagEventDetector::resetEpisode() {
    cpuHighSince_.reset();
    cpuSum_ = 0;
    cpuCount_ = 0;
    cpuEpisodeFired_ = false;
}

bool LagEventDetector::cooledDown(CooldownKey key, const QDateTime& now) const {
    const auto& last = lastFired_[static_cast<size_t>(key)];
    if (!last) return true;
    const double since = secondsBetween(*last, now);
    // A firing "in the future" means the clock was set back: it no longer holds anything back.
    return since < 0 || since >= config_.cooldownSeconds;
}

void LagEventDetector::markFired(CooldownKey key, const QDateTime& now) { lastFired_[static_cast<size_t>(key)] = now; }

double LagEventDetector::smallestSwapInWindow() const {
    double smallest = swapWindow_.front().gb;
    for (const SwapReading& reading : swapWindow_) smallest = std::min(smallest, reading.gb);
    return smallest;
}
