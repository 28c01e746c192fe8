#include "platform/StopToken.h"

#include <algorithm>
#include <thread>

namespace platform {

namespace {

// A pause is cut this finely: a signal handler cannot wake a sleeping thread.
constexpr std::chrono::milliseconds pauseSlice{50};

}  // namespace

void StopToken::pause(std::chrono::milliseconds duration) const {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;
    for (auto now = Clock::now(); now < end && !stopRequested(); now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(pauseSlice, end - now));
}

}  // namespace platform
