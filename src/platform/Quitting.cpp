#include "platform/Quitting.h"

#include <atomic>

namespace platform::quitting {

namespace {

// Lock-free, so a signal handler may store it; lives as long as the program.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> quitting{false};

}  // namespace

void begin() noexcept { quitting.store(true, std::memory_order_relaxed); }

bool begun() noexcept { return quitting.load(std::memory_order_relaxed); }

StopToken token() { return StopToken(nullptr, &quitting); }

}  // namespace platform::quitting
