#pragma once
// Whether long work is to stop early. A process sweep or pass, a history query and the samplers
// that read every process take a token from whoever starts them, ask it between their steps and
// drop their result once it says stop; saving never asks. The running program's token is the
// quit's (Quitting.h); tests hold a StopSource of their own.

#include <atomic>
#include <chrono>
#include <memory>

namespace platform {

class StopToken {
public:
    // Never asks to stop.
    StopToken() = default;
    // Reads `flag`, which `owner` keeps alive (none for a flag that lives as long as the program).
    StopToken(std::shared_ptr<const void> owner, const std::atomic<bool>* flag) noexcept
        : flag_(std::move(owner), flag) {}

    bool stopRequested() const noexcept { return flag_ && flag_->load(std::memory_order_relaxed); }
    // Sleeps for `duration`, or less once a stop is asked for.
    void pause(std::chrono::milliseconds duration) const;

private:
    std::shared_ptr<const std::atomic<bool>> flag_;
};

// Asks the tokens it hands out to stop; once asked, for good.
class StopSource {
public:
    StopSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    StopToken token() const { return StopToken(flag_, flag_.get()); }
    void requestStop() noexcept { flag_->store(true, std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace platform
