#pragma once
// An in-memory SocketStats for tests: hands back the sample it was given at once, without waiting.

#include "platform/SocketStats.h"

#include <mutex>

namespace platform {

class FakeSocketStats final : public SocketStats {
public:
    // Absent makes sample() fail.
    void setSample(std::optional<NetBytesSample> sample) {
        std::lock_guard lock(mutex_);
        sample_ = std::move(sample);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::optional<NetBytesSample> sample(std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return sample_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<NetBytesSample> sample_;
    int calls_ = 0;
};

}  // namespace platform
