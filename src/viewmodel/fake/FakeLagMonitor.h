#pragma once
// A lag monitor that records what it is given; the test pushes timeline updates by hand.

#include "viewmodel/LagMonitoring.h"

#include <mutex>
#include <string>

namespace fake {

class FakeLagMonitor final : public LagMonitoring {
public:
    void setOnUpdate(UpdateHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void start() override {
        std::lock_guard lock(mutex_);
        log_.push_back(handler_ ? "start" : "start without handler");
    }
    void ingest(const LagSample& sample) override {
        std::lock_guard lock(mutex_);
        samples_.push_back(sample);
    }
    void flush() override {
        std::lock_guard lock(mutex_);
        log_.push_back("flush");
    }
    bool flushAndWait(std::chrono::milliseconds limit) override {
        std::lock_guard lock(mutex_);
        log_.push_back("flushAndWait " + std::to_string(limit.count()));
        return true;
    }

    // Calls the handler as the monitor's queue would (here on the calling thread).
    void push(const std::vector<MinuteBucket>& buckets, const std::vector<LagEvent>& events) {
        UpdateHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(buckets, events);
    }

    std::vector<LagSample> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    mutable std::mutex mutex_;
    UpdateHandler handler_;
    std::vector<LagSample> samples_;
    std::vector<std::string> log_;
};

}  // namespace fake
