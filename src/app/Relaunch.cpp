/*
 * Carries state from one run to the next across an exec in the same process. What the new run
 * needs travels in environment variables: `launchFor` writes the windows and the last tray move,
 * `execIfRequested` adds the socket number, and `handover` reads and clears them on the other
 * side. `recordStart` must come before `launch`, which rebuilds the command line from the
 * arguments saved there. A launch passed to `request` is only stored until `execIfRequested` acts
 * on it.
 */
#include "app/Relaunch.h"

#include "app/AppSwitches.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Relaunch {

namespace {

std::vector<std::string> given;
std::optional<std::chrono::steady_clock::time_point> started;
std::optional<platform::newrun::Launch> asked;
// Boot clock time of this run's own tray move; while empty, the move handed over by the run before
// counts.
std::optional<std::int64_t> thisRunsMove;
// Never destroyed: the exec ends it, or the process does where the exec fails (its Qt objects must
// not outlive the application object's event dispatcher in a destructor).
SingleInstance* keptSingleCopy = nullptr;

// Needs the '=' right after the name, so a variable whose name merely begins with `name` doesn't
// match.
bool named(const std::string& entry, const char* name) {
    const size_t length = std::strlen(name);
    return entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=';
}

}  // namespace

void recordStart(int argc, char** argv) {
    platform::newrun::recordStart();
    if (!started) started = std::chrono::steady_clock::now();
    // A second call keeps the first arguments and start time.
    if (!given.empty()) return;
    for (int i = 0; i < argc; ++i) given.emplace_back(argv[i]);
}

std::chrono::milliseconds sinceStart() {
    if (!started) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *started);
}

const Handover& handover() {
    static const Handover read = [] {
        Handover h;
        // Tests for presence, not content: a new run with no windows gets the variable empty.
        h.relaunched = qEnvironmentVariableIsSet(windowsVariable);
        if (h.relaunched) h.windows = qEnvironmentVariable(windowsVariable).split(u',', Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 last = qEnvironmentVariable(lastMoveVariable).toLongLong(&ok);
        // Text that is no number, or a negative one, leaves the field empty, as if nothing had
        // been handed over.
        if (ok && last >= 0) h.lastMoveMs = last;
        const int socket = qEnvironmentVariable(singleCopyVariable).toInt(&ok);
        if (ok && socket >= 0) h.singleCopySocket = socket;
        qunsetenv(windowsVariable);
        qunsetenv(lastMoveVariable);
        qunsetenv(singleCopyVariable);
        return h;
    }();
    return read;
}

void letSignalsThrough() {
    if (handover().relaunched) {
        // The order matters: releasing the held signals may run the handler at once, so the paths
        // and the callback it uses must be in place by then.
        SingleInstance::prepareHandedOver(SingleInstance::defaultServerPath(), handover().singleCopySocket);
        QuitSignals::letGoWhenEndedWhileStarting(SingleInstance::letGoHandedOver);
    }
    platform::newrun::releaseHeld();
}

std::int64_t bootClockMs() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::chrono::milliseconds untilMoveAllowed(std::optional<std::int64_t> lastMoveMs, std::int64_t nowMs) {
    // A last move later than now can't be measured against, so it doesn't block. Otherwise, with a
    // last move at 100000 and now at 130000, 30000 ms have passed and 30000 remain.
    if (!lastMoveMs || nowMs < *lastMoveMs) return std::chrono::milliseconds(0);
    const std::int64_t since = nowMs - *lastMoveMs;
    return std::chrono::milliseconds(since >= moveInterval.count() ? 0 : moveInterval.count() - since);
}

platform::newrun::Launch launchFor(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                                   const QStringList& windows, std::optional<std::int64_t> lastMove) {
    platform::newrun::Launch out;
    const std::string showWindow = AppSwitches::showWindowArgument.toStdString();
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Entry 0 is the program's name and is kept whatever it says.
        if (i > 0 && arguments[i] == showWindow) continue;
        out.arguments.push_back(arguments[i]);
    }
    for (const std::string& entry : environment) {
        // Dropped before the new values are appended, so no name appears twice and a stale socket
        // number isn't passed on.
        if (named(entry, AppSwitches::showWindowVariable) || named(entry, windowsVariable) ||
            named(entry, lastMoveVariable) || named(entry, singleCopyVariable) ||
            named(entry, platform::newrun::probeVariable) || named(entry, platform::newrun::heldSignalsVariable))
            continue;
        out.environment.push_back(entry);
    }
    // Set even when empty: the new run knows it is one.
    out.environment.push_back(std::string(windowsVariable) + "=" + windows.join(u',').toStdString());
    if (lastMove) out.environment.push_back(std::string(lastMoveVariable) + "=" + std::to_string(*lastMove));
    return out;
}

std::optional<std::int64_t> lastMoveMs() { return thisRunsMove ? thisRunsMove : handover().lastMoveMs; }

platform::newrun::Launch launch(const QStringList& windows, bool move) {
    // Stamped before the launch is built, so the new run receives this move; it counts from here
    // even if the start then fails.
    if (move) thisRunsMove = bootClockMs();
    return launchFor(given, platform::newrun::currentEnvironment(), windows, lastMoveMs());
}

std::optional<platform::newrun::TrialFailure> tryStart(const platform::newrun::Launch& launch) {
    return platform::newrun::probe(launch);
}

std::optional<std::chrono::milliseconds> moveRetryAfter(const platform::newrun::TrialFailure& failure,
                                                        std::optional<std::int64_t> lastMoveMs, std::int64_t nowMs) {
    if (!failure.timedOut) return std::nullopt;
    return untilMoveAllowed(lastMoveMs, nowMs);
}

void request(platform::newrun::Launch launch) { asked = std::move(launch); }

bool requested() { return asked.has_value(); }

// Ownership is given up for good: no destructor runs to release the lock or close the socket
// before the exec.
void keepSingleCopy(std::unique_ptr<SingleInstance> instance) { keptSingleCopy = instance.release(); }

int execIfRequested(int status) {
    if (!asked) return status;
    if (keptSingleCopy) {
        if (const int socket = keptSingleCopy->socketDescriptor(); socket >= 0) {
            // An open descriptor keeps its number across an exec, so the number written below
            // names the same socket in the new run.
            platform::newrun::keepAcrossExec(socket);
            asked->environment.push_back(std::string(singleCopyVariable) + "=" + std::to_string(socket));
        }
    }
    // Execution continues past this only when the exec failed.
    const int error = platform::newrun::replace(*asked);
    if (keptSingleCopy) keptSingleCopy->letGoWithoutQt();
    std::fprintf(stderr, "Vantorix: could not start anew: %s; quit.\n", std::strerror(error));
    // Last, since a held signal may end the process here: the lock and socket are gone and the
    // message is out by then.
    platform::newrun::releaseHeld();
    return 1;
}

}  // namespace Relaunch
