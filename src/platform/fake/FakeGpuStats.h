#pragma once
// An in-memory GpuStats for tests: no accelerator until set. Safe to use from several threads.

#include "platform/GpuStats.h"

#include <mutex>

namespace platform {

class FakeGpuStats final : public GpuStats {
public:
    void setAccelerators(std::vector<GpuAccelerator> v) {
        std::lock_guard lock(mutex_);
        accelerators_ = std::move(v);
    }

    std::vector<GpuAccelerator> accelerators() override {
        std::lock_guard lock(mutex_);
        return accelerators_;
    }

private:
    std::mutex mutex_;
    std::vector<GpuAccelerator> accelerators_;
};

}  // namespace platform
