#include "platform/Quitting.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace platform::quitting {

namespace {

// Lock-free, so a signal handler may store it.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> quitting{false};

// A pause is cut this finely: a signal handler cannot wake a sleeping thread.
constexpr std::chrono::milliseconds pauseSlice{50};

}  // namespace

void begin() noexcept { quitting.store(true, std::memory_order_relaxed); }

bool begun() noexcept { return quitting.load(std::memory_order_relaxed); }

void pause(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end && !begun(); now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pauseSlice, end - now));
}

void resetForTest() noexcept { quitting.store(false, std::memory_order_relaxed); }

}  // namespace platform::quitting
