#pragma once
// Whether the program has begun to quit. Long work off the main thread (a process pass, a history
// query, a network sample) asks between its steps and stops early, so quitting never waits for it:
// its result is dropped anyway. Saving never asks.

#include <chrono>

namespace platform::quitting {

// Async-signal-safe, so a signal handler may call it; never undone.
void begin() noexcept;
bool begun() noexcept;

// Sleeps for `duration`, or less once quitting has begun.
void pause(std::chrono::milliseconds duration);

// Tests only: back to the state at start.
void resetForTest() noexcept;

}  // namespace platform::quitting
