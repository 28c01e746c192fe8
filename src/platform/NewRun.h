#pragma once
// Starting the program anew in place of this process: the one way the app starts anew (to move its
// icons to a tray of the other kind, or when the user asks to reopen it). Its process id stays, so
// a shell, a session manager or a service unit that started it keeps following it.
//
// The new run gets the conditions the first run was given, not those this run made for itself:
// which signals are ignored and which blocked, and the soft descriptor limit (the process pass
// raises it). The program file is held from the first moment, so the new run is this same program,
// even where a newer one was installed over it, or its file removed, since.
//
// The start is tried before anything is let go: `probe` runs the program once as a child, which
// only starts and ends (its main sees `probeVariable` and returns 0 at once). When that works the
// caller lets go of everything and `replace` starts the new run; when it does not, nothing was let
// go and the app runs on.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::newrun {

inline constexpr const char* probeVariable = "VANTORIX_NEW_RUN_PROBE";
// How `replace` names the signals it holds across its exec (below) to the new run, whose
// recordStart takes the variable out.
inline constexpr const char* heldSignalsVariable = "VANTORIX_NEW_RUN_HELD_SIGNALS";

// First thing in main, before anything changes them: the signal dispositions and mask, the soft
// descriptor limit and the program file. Later calls change nothing. In a new run the signals the
// run before held across the exec are still blocked: they count as held, not as blocked at start.
void recordStart();

// True in a run started only to show that the program starts (`probeVariable` set): its main
// returns 0 at once.
bool isProbe();

// What a new run is given: its arguments (the program's name first) and its whole environment
// ("NAME=value" each).
struct Launch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// The environment of this process now, "NAME=value" each.
std::vector<std::string> currentEnvironment();

// Why a trial start failed: `why` for a line on stderr; `timedOut` where the program did not end
// within the bound, which a busy machine may well let it do at a later try.
struct TrialFailure {
    QString why;
    bool timedOut = false;
};

// Runs the program as a child with `launch` and `probeVariable`, under the first run's conditions,
// and waits at most `timeoutMs` from its fork for it to end. Nothing when it started and ended with
// status 0; otherwise why not. Works also where this process was started with SIGCHLD ignored.
std::optional<TrialFailure> probe(const Launch& launch, int timeoutMs = 10000);

// Replaces this process by a new run with `launch`, under the first run's conditions (the signals
// held kept blocked, in every thread from just before the exec: one that came then waits for the
// new run). Returns only when that failed, with errno's value and everything as it was but that the
// other threads still block the held signals.
int replace(const Launch& launch);

// Signals that must neither act nor be lost between the end of this run and the new run's handlers
// (a quit: the new run ends by it): blocked on this thread from here on, and one caught by another
// thread is sent on to this one, where it waits, pending, across the exec. The new run starts with
// them blocked and lets them through by releaseHeld() once its handlers are in. Those ignored or
// blocked at start are left as they are. Main thread, the one that calls `replace`.
void holdAcrossExec(const std::vector<int>& which);
// The signals held, by this run or by the run before for this one, let through on this thread: a
// signal that came meanwhile is taken now. After a failed `replace` (which leaves them held) the
// one that came meanwhile is dropped, and they are given the dispositions they had at start (the
// hold's handler would swallow them). Nothing where none are held. Main thread.
void releaseHeld();

// A descriptor the new run takes over (the single-copy socket): `replace` keeps it open across its
// exec, and only that exec; everything else this process opens stays close-on-exec.
void keepAcrossExec(int fd);

// Whether `fd` is a listening local socket: a descriptor handed over is checked before it is used.
// (Not by its path: Qt binds a socket with access options at a path of its own, then renames it.)
bool isListeningLocalSocket(int fd);

// For tests: every exec this layer makes (the probe's and the replacement's) goes to `hook`
// instead, which returns the errno to fail with (0 lets the exec go ahead). Empty restores the real
// one. Called in a child between fork and exec too: the hook may only do what a signal handler may.
using ExecHook = int (*)();
void setExecHook(ExecHook hook);

// Which signals the first run was started with ignored, and which blocked; and which are held
// across an exec now (tests).
struct StartSignals {
    std::vector<int> ignored;
    std::vector<int> blocked;
    std::vector<int> held;
};
StartSignals startSignals();

}  // namespace platform::newrun
