#pragma once
// How a start asks for the main window: the argument "--show-window" or the environment variable
// "VANTORIX_SHOW_WINDOW" set to exactly "1". And a switch for tests on a real display only:
// "VANTORIX_TEST_REFRESH_MS", which makes the app refresh more often and say so, and say what it
// did with the keys, clicks and menus it was given (TestNotes); and "VANTORIX_TEST_SWEEP_DELAY_MS",
// which makes its process passes slow. Only a build with the test hooks (VANTORIX_TEST_HOOKS, on
// where the tests are built) heeds them.

#include <QString>
#include <QStringList>
#include <optional>

namespace AppSwitches {

inline const QString showWindowArgument = QStringLiteral("--show-window");
inline constexpr const char* showWindowVariable = "VANTORIX_SHOW_WINDOW";

// `arguments` as the process got them (the program name first is harmless); `variable` absent when
// the environment doesn't hold it.
bool showWindowRequested(const QStringList& arguments, const std::optional<QString>& variable);
// The same for this process.
bool showWindowRequested();

inline constexpr const char* testRefreshVariable = "VANTORIX_TEST_REFRESH_MS";
inline constexpr int testRefreshMinMs = 200;
inline constexpr int testRefreshMaxMs = 3000;
// The interval a test asks for: whole milliseconds within the bounds above; anything else (and an
// absent variable, the normal case) asks for nothing.
std::optional<int> testRefreshInterval(const std::optional<QString>& variable);
// This process's: always nothing in a build without the test hooks.
std::optional<int> testRefreshInterval();

// For a test of a slow start: every process pass of this process first waits this long (whole
// milliseconds up to a minute), as over a huge or slow machine. Only a build with the test hooks
// heeds it.
inline constexpr const char* testSweepDelayVariable = "VANTORIX_TEST_SWEEP_DELAY_MS";
std::optional<int> testSweepDelay();

// For a test of a display lost across a new start: the first run starts anew, as "Reopen" does,
// this long (whole milliseconds up to a minute) after it starts. Only a build with the test hooks
// heeds it.
inline constexpr const char* testReopenVariable = "VANTORIX_TEST_REOPEN_MS";
std::optional<int> testReopenAfterMs();

}  // namespace AppSwitches
