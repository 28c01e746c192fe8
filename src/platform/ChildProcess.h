#pragma once
// Runs a program with an argument vector (never through a shell) under a deadline, capturing its
// standard output. Usable from any thread; needs no event loop.
//
// The child runs in a process group of its own with standard input and standard error on the null
// device. At the deadline the whole group gets SIGTERM, and SIGKILL after the grace period, so
// helpers it started die with it. The call returns within deadline + grace (plus the moment the
// kernel needs to reap a killed child).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <poll.h>
#include <sys/types.h>

namespace platform {

// The steps of a run that read or spend time: the monotonic clock, a wait as poll(2) waits, a
// signal to the child's process group. Runs take the machine's own; a test hands in one whose
// clock moves only by the waits a run asks for, to see each signal at its exact moment.
class ChildProcessSteps {
public:
    virtual ~ChildProcessSteps() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual int wait(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) = 0;
    virtual void signalGroup(pid_t group, int signal) = 0;
};

struct ChildProcessOptions {
    std::chrono::milliseconds timeout{6000};
    std::chrono::milliseconds killGrace{200};
    // Output beyond this is dropped, the result says `outputTruncated`, and the child is stopped
    // as at the deadline: what it prints after that could not be used anyway.
    std::size_t maxOutputBytes = 4 * 1024 * 1024;
    ChildProcessSteps* steps = nullptr;  // the machine's own when null
};

struct ChildProcessResult {
    enum class Outcome {
        exited,         // ended on its own: `exitStatus` holds its status
        signalled,      // ended by a signal (not the deadline's): `signal` holds it
        timedOut,       // stopped at the deadline
        failedToStart,  // never ran (missing or not executable): `startError` holds errno
    };
    Outcome outcome = Outcome::failedToStart;
    int exitStatus = -1;
    int signal = 0;
    int startError = 0;
    QByteArray output;
    bool outputTruncated = false;

    // Ran to completion with status 0 and every byte of its output captured.
    bool succeeded() const { return outcome == Outcome::exited && exitStatus == 0 && !outputTruncated; }
};

// `executable` is a path, not looked up in PATH.
ChildProcessResult runChildProcess(const QString& executable, const QStringList& arguments,
                                   const ChildProcessOptions& options = {});

}  // namespace platform
