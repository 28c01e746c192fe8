#pragma once
// Starting the app anew, in place of this run, with the windows it shows: the one way the app starts
// anew. Qt picks its tray (the XEmbed one or a StatusNotifier host) once per process, at the first
// tray icon: where the tray it picked is gone and only the other kind is there, a new start is the
// way to the icons; and the user may ask to reopen the app (the language menu).
//
// The new start is tried before anything is let go (platform/NewRun.h): when it cannot be made, the
// app runs on. It is never given the first run's --show-window again, only the windows open at the
// move; and the tray moves come at most once a minute, also across the runs they start.

#include "platform/NewRun.h"

#include <memory>

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SingleInstance;

namespace Relaunch {

inline constexpr const char* windowsVariable = "VANTORIX_RELAUNCHED_WITH";
inline constexpr const char* lastMoveVariable = "VANTORIX_LAST_TRAY_MOVE";
// The single-copy socket's descriptor, kept open across the exec.
inline constexpr const char* singleCopyVariable = "VANTORIX_SINGLE_COPY_FD";
inline const QString mainWindow = QStringLiteral("main");
inline const QString timelineWindow = QStringLiteral("timeline");
// The main window stands in until the new run's icons are held, and then goes: the user had not
// opened it.
inline const QString bridgeWindow = QStringLiteral("bridge");

inline constexpr std::chrono::milliseconds moveInterval{60000};

// First thing in main: the first run's conditions (platform::newrun::recordStart), its arguments
// as given (Qt takes its own out of argv), and the moment this run started.
void recordStart(int argc, char** argv);
// How long ago main began.
std::chrono::milliseconds sinceStart();

// What the run before this one handed over; read at the first call, and its variables cleared so
// that nothing this run starts inherits them. Empty in a run started otherwise.
struct Handover {
    bool relaunched = false;
    QStringList windows;
    std::optional<std::int64_t> lastMoveMs;  // on the boot clock
    std::optional<int> singleCopySocket;
};
const Handover& handover();

// Once the quit signals' handlers are in (QuitSignals::installAtStart): in a new run, what the run
// before handed over is made ready to be let go by a signal that ends the start, and the signals it
// held across the exec come through (one that came meanwhile is taken now).
void letSignalsThrough();

// The boot clock (CLOCK_BOOTTIME) in ms: the same for every process, and never set back.
std::int64_t bootClockMs();

// How long until a tray move may be made, given the last one (this run's or the one before it):
// zero when it may be made now.
std::chrono::milliseconds untilMoveAllowed(std::optional<std::int64_t> lastMoveMs, std::int64_t nowMs);

// A new run's launch: `given` (the program's name first) less --show-window, `environment` less
// VANTORIX_SHOW_WINDOW and the handover of the run before, with this run's handover added (the
// single-copy socket only as the exec comes).
platform::newrun::Launch launchFor(const std::vector<std::string>& given, const std::vector<std::string>& environment,
                                   const QStringList& windows, std::optional<std::int64_t> lastMoveMs);

// This run's: with the arguments recordStart saw and the environment now. `move` counts it as a
// tray move (the one-a-minute limit); the last move, this run's or the one before, is handed on.
platform::newrun::Launch launch(const QStringList& windows, bool move);
// The last tray move this run knows of.
std::optional<std::int64_t> lastMoveMs();

// Off the main thread: whether the new start can be made. Nothing when it can, else why not.
std::optional<platform::newrun::TrialFailure> tryStart(const platform::newrun::Launch& launch);

// After the trial start of a tray move failed: how long until the move is tried again, or nothing
// where it is not. A trial that ran out of time (a busy machine) is tried again once the minute
// since the last move allows; one the system refused would only fail again.
std::optional<std::chrono::milliseconds> moveRetryAfter(const platform::newrun::TrialFailure& failure,
                                                        std::optional<std::int64_t> lastMoveMs, std::int64_t nowMs);

// Asks for `launch` to replace this run once it has let everything go (the end of main).
void request(platform::newrun::Launch launch);
bool requested();
// Once a new run is requested, this run's single-copy lock and socket, which are never let go
// between the runs: a start meanwhile hands its message to the new run.
void keepSingleCopy(std::unique_ptr<SingleInstance> instance);
// At the very end of main: starts the new run in place of this one when one was asked for; returns
// only when none was (status as given) or the start failed (it says so, having let go of the lock,
// the socket and the signals held; status 1, never 0).
int execIfRequested(int status);

}  // namespace Relaunch
