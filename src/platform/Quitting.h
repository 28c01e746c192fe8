#pragma once
// Whether the program has begun to quit: the flag a signal handler sets. Long work never reads it
// here; it is handed a token of it (StopToken.h) by the shared object that starts it.

#include "platform/StopToken.h"

namespace platform::quitting {

// Async-signal-safe, so a signal handler may call it; never undone.
void begin() noexcept;
bool begun() noexcept;

// Stops once begin() was called.
StopToken token();

}  // namespace platform::quitting
