#include "platform/NewRun.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace platform::newrun {

namespace {

// What main found before it changed anything. Written once, by recordStart on the main thread
// before any other thread exists; read-only afterwards.
struct Start {
    bool recorded = false;
    bool ignored[NSIG] = {};
    sigset_t mask{};
    bool haveLimit = false;
    rlimit limit{};
    int program = -1;  // the program file, O_PATH
};
Start start;

std::atomic<ExecHook> execHook{nullptr};

// The signals held across the exec: by holdAcrossExec in this run, or by the run before for this
// one. Main thread.
sigset_t held;
// The thread that holds them (and will exec), for the other threads to send them on to.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<pid_t> holder{0};
// Handlers of the hold between taking a signal and sending it on: the exec waits for them, since it
// would end their threads with the signal in hand.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> sending{0};

// A held signal that reached another thread waits on the holder's, blocked there: pending, it
// survives the exec.
void sendToHolder(int signalNumber) {
    sending.fetch_add(1);
    const int saved = errno;
    const pid_t to = holder.load();
    if (to != 0 && ::gettid() != to) ::tgkill(::getpid(), to, signalNumber);
    errno = saved;
    sending.fetch_sub(1);
}

// Until no handler of the hold is half way (bounded: the handler never waits for anything).
void awaitSending() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sending.load() != 0 && std::chrono::steady_clock::now() < deadline) ::sched_yield();
}

bool isHeld(int signalNumber) { return sigismember(&held, signalNumber) == 1; }

// Threads of others (Qt's D-Bus thread, the thread pool's) let the held signals through: one that
// takes a signal as the exec ends it loses the signal with it, before it can send it on. So before
// the exec each is made to block them, by a signal of ours whose handler changes the mask its
// thread goes back to; a held signal then waits, pending for the process, and the exec keeps it.
constexpr size_t maxThreads = 1024;
std::atomic<pid_t> blockedThreads[maxThreads];
std::atomic<size_t> blockedCount{0};

void blockHeldInThisThread(int, siginfo_t*, void* context) {
    auto* const interrupted = static_cast<ucontext_t*>(context);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (isHeld(signalNumber)) sigaddset(&interrupted->uc_sigmask, signalNumber);
    const size_t slot = blockedCount.fetch_add(1);
    if (slot < maxThreads) blockedThreads[slot].store(::gettid());
}

// Whether the thread `tid` of this process lets one of the held signals through (its SigBlk).
bool letsHeldThrough(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", int(tid));
    FILE* status = std::fopen(path, "re");
    if (!status) return false;  // gone
    unsigned long long mask = 0;
    bool read = false;
    char line[256];
    while (!read && std::fgets(line, sizeof line, status))
        read = std::sscanf(line, "SigBlk: %llx", &mask) == 1;
    std::fclose(status);
    if (!read) return true;
    for (int signalNumber = 1; signalNumber < NSIG && signalNumber <= 64; ++signalNumber)
        if (isHeld(signalNumber) && !(mask & (1ull << (signalNumber - 1)))) return true;
    return false;
}

bool blockedThere(pid_t tid) {
    const size_t count = std::min(blockedCount.load(), maxThreads);
    for (size_t i = 0; i < count; ++i)
        if (blockedThreads[i].load() == tid) return true;
    return false;
}

bool threadGone(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", int(tid));
    return ::access(path, F_OK) != 0;
}

// Bounded: a thread that blocks our signal too is left as it is, once the bound has passed.
void blockHeldInOtherThreads() {
    bool any = false;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) any = any || isHeld(signalNumber);
    if (!any) return;
    const int blocker = SIGRTMIN;
    struct sigaction action {}, before {};
    action.sa_sigaction = blockHeldInThisThread;
    sigfillset(&action.sa_mask);  // a held signal taken first is sent on before the thread answers
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    if (::sigaction(blocker, &action, &before) != 0) return;
    blockedCount.store(0);
    const pid_t self = ::gettid();
    std::vector<pid_t> asked;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Again until a look finds no new thread: one may start another meanwhile.
    for (bool more = true; more && std::chrono::steady_clock::now() < deadline;) {
        more = false;
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(tasks)) {
                const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (tid <= 0 || tid == self || std::find(asked.begin(), asked.end(), tid) != asked.end()) continue;
                if (!letsHeldThrough(tid) || ::tgkill(::getpid(), tid, blocker) != 0) continue;
                asked.push_back(tid);
                more = true;
            }
            ::closedir(tasks);
        }
        const auto answered = [&] {
            return std::all_of(asked.begin(), asked.end(), [](pid_t tid) { return blockedThere(tid) || threadGone(tid); });
        };
        while (!answered() && std::chrono::steady_clock::now() < deadline) ::sched_yield();
    }
    // One not taken yet (a thread not run within the bound) goes first: at its default action it
    // would end the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(blocker, &ignore, nullptr);
    ::sigaction(blocker, &before, nullptr);
}

// Descriptors the new run takes over. Main thread.
std::vector<int> keptAcrossExec;

// The arrays exec takes, made before a fork: the child may only use what a signal handler may.
struct Arrays {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    Arrays(const Launch& launch, const char* extra) {
        strings.reserve(launch.arguments.size() + launch.environment.size() + 1);
        for (const std::string& a : launch.arguments) strings.push_back(a);
        for (const std::string& e : launch.environment) strings.push_back(e);
        if (extra) strings.emplace_back(extra);
        size_t i = 0;
        for (; i < launch.arguments.size(); ++i) argv.push_back(strings[i].data());
        argv.push_back(nullptr);
        for (; i < strings.size(); ++i) envp.push_back(strings[i].data());
        envp.push_back(nullptr);
    }
};

// The first run's conditions, with only what a signal handler may call: every signal ignored or
// at its default action as it was at start, the start's mask, the start's descriptor limit. With
// `keepHeld`, the signals held stay blocked and sent on to the holder (the exec makes them default).
void applyStartConditions(bool keepHeld) {
    sigset_t mask = start.mask;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
        if (keepHeld && isHeld(signalNumber)) {
            sigaddset(&mask, signalNumber);
            continue;
        }
        struct sigaction action {};
        action.sa_handler = start.ignored[signalNumber] ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);  // the C library's own signals refuse: left alone
    }
    if (start.haveLimit) ::setrlimit(RLIMIT_NOFILE, &start.limit);
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

// Every signal's disposition and this thread's mask, to be put back where an exec failed.
class SignalState {
public:
    SignalState() {
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            read_[signalNumber] = ::sigaction(signalNumber, nullptr, &actions_[signalNumber]) == 0;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
    }
    void restore() const {
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            if (read_[signalNumber] && signalNumber != SIGKILL && signalNumber != SIGSTOP)
                ::sigaction(signalNumber, &actions_[signalNumber], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    struct sigaction actions_[NSIG] {};
    bool read_[NSIG] = {};
    sigset_t mask_{};
};

// Starts the program over this process image; returns errno when it could not.
int execProgram(const Arrays& arrays) {
    if (const ExecHook hook = execHook.load()) {
        if (const int refused = hook()) return refused;
    }
    if (start.program >= 0) {
        ::execveat(start.program, "", arrays.argv.data(), arrays.envp.data(), AT_EMPTY_PATH);
    } else {
        ::execve("/proc/self/exe", arrays.argv.data(), arrays.envp.data());
    }
    return errno;
}

QString describe(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Where SIGCHLD is ignored (a parent may start us so, and it stays so) the kernel reaps a child as
// it ends, and its status is lost. For the trial's while, the default action, which ignores the
// signal as well but leaves the child to be waited for; the trial child and the new run are given
// the start's disposition all the same.
class ChildrenKept {
public:
    ChildrenKept() {
        if (::sigaction(SIGCHLD, nullptr, &before_) != 0) return;
        if (before_.sa_handler != SIG_IGN && !(before_.sa_flags & SA_NOCLDWAIT)) return;
        struct sigaction kept {};
        kept.sa_handler = SIG_DFL;
        sigemptyset(&kept.sa_mask);
        changed_ = ::sigaction(SIGCHLD, &kept, nullptr) == 0;
    }
    ~ChildrenKept() {
        if (changed_) ::sigaction(SIGCHLD, &before_, nullptr);
    }
    ChildrenKept(const ChildrenKept&) = delete;
    ChildrenKept& operator=(const ChildrenKept&) = delete;

private:
    struct sigaction before_ {};
    bool changed_ = false;
};

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

void recordStart() {
    if (start.recorded) return;
    start.recorded = true;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        struct sigaction action {};
        if (::sigaction(signalNumber, nullptr, &action) == 0) start.ignored[signalNumber] = action.sa_handler == SIG_IGN;
    }
    ::pthread_sigmask(SIG_BLOCK, nullptr, &start.mask);
    sigemptyset(&held);
    if (const char* named = std::getenv(heldSignalsVariable)) {
        // Blocked by the run before, for this one: not the first start's.
        for (const char* p = named; *p;) {
            char* end = nullptr;
            const long signalNumber = std::strtol(p, &end, 10);
            if (end == p) break;
            if (signalNumber > 0 && signalNumber < NSIG && sigismember(&start.mask, int(signalNumber)) == 1) {
                sigaddset(&held, int(signalNumber));
                sigdelset(&start.mask, int(signalNumber));
            }
            p = *end == ',' ? end + 1 : end;
        }
        ::unsetenv(heldSignalsVariable);
    }
    start.haveLimit = ::getrlimit(RLIMIT_NOFILE, &start.limit) == 0;
    start.program = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
}

bool isProbe() { return std::getenv(probeVariable) != nullptr; }

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

std::optional<TrialFailure> probe(const Launch& launch, int timeoutMs) {
    const std::string marker = std::string(probeVariable) + "=1";
    const Arrays arrays(launch, marker.c_str());
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return TrialFailure{QStringLiteral("no pipe for the trial start: ") + describe(errno)};
    const ChildrenKept kept;

    // No signal of ours may run in the child before its dispositions are the start's.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        applyStartConditions(false);
        const int error = execProgram(arrays);
        [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    const int forkError = errno;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return TrialFailure{QStringLiteral("could not fork: ") + describe(forkError)};
    }

    // The exec closes the pipe; a failed one writes its errno first. A child stuck before its exec
    // (a program file on a disk that does not answer) counts against the same deadline.
    int execError = 0;
    size_t got = 0;
    bool closed = false;
    while (!closed) {
        pollfd ready{report[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&execError) + got, sizeof execError - got);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) got += static_cast<size_t>(n);
        closed = n <= 0 || got == sizeof execError;
    }
    ::close(report[0]);

    int status = 0;
    pid_t reaped = 0;
    if (closed) {
        while ((reaped = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reaped == 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return TrialFailure{QStringLiteral("the program did not start within %1 s").arg(timeoutMs / 1000.0), true};
    }
    if (got == sizeof execError && execError != 0) return TrialFailure{describe(execError)};
    if (reaped < 0) return TrialFailure{QStringLiteral("the trial start was lost")};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    if (WIFEXITED(status)) return TrialFailure{QStringLiteral("the program ended with status %1 as it started").arg(WEXITSTATUS(status))};
    return TrialFailure{QStringLiteral("the program was ended by signal %1 as it started").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
}

int replace(const Launch& launch) {
    std::string heldNamed;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (isHeld(signalNumber)) heldNamed += (heldNamed.empty() ? "" : ",") + std::to_string(signalNumber);
    const std::string told = std::string(heldSignalsVariable) + "=" + heldNamed;
    const Arrays arrays(launch, heldNamed.empty() ? nullptr : told.c_str());
    std::vector<int> flags;
    for (const int fd : keptAcrossExec) {
        flags.push_back(::fcntl(fd, F_GETFD));
        if (flags.back() >= 0) ::fcntl(fd, F_SETFD, flags.back() & ~FD_CLOEXEC);
    }
    const SignalState before;
    rlimit limitBefore{};
    const bool haveLimitBefore = ::getrlimit(RLIMIT_NOFILE, &limitBefore) == 0;
    applyStartConditions(true);
    blockHeldInOtherThreads();
    awaitSending();
    const int error = execProgram(arrays);
    before.restore();
    if (haveLimitBefore) ::setrlimit(RLIMIT_NOFILE, &limitBefore);
    for (size_t i = 0; i < keptAcrossExec.size(); ++i)
        if (flags[i] >= 0) ::fcntl(keptAcrossExec[i], F_SETFD, flags[i]);
    return error;
}

void holdAcrossExec(const std::vector<int>& which) {
    sigset_t adding;
    sigemptyset(&adding);
    for (const int signalNumber : which) {
        if (signalNumber <= 0 || signalNumber >= NSIG || start.ignored[signalNumber]) continue;
        if (start.recorded && sigismember(&start.mask, signalNumber) == 1) continue;
        sigaddset(&adding, signalNumber);
        sigaddset(&held, signalNumber);
    }
    holder.store(::gettid());
    // Blocked here first: the handler that sends them here may then take over from the old one.
    ::pthread_sigmask(SIG_BLOCK, &adding, nullptr);
    struct sigaction action {};
    action.sa_handler = sendToHolder;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        if (sigismember(&adding, signalNumber) == 1) ::sigaction(signalNumber, &action, nullptr);
}

void releaseHeld() {
    const sigset_t letThrough = held;
    const bool heldHere = holder.load() != 0;
    sigemptyset(&held);
    holder.store(0);
    if (heldHere) {
        // After a failed exec: the hold's handler would swallow every quit from here on, while the
        // process ends through its exit handlers. A quit that came meanwhile is the one under way,
        // with status 1; one that comes later ends the process as it would have at start.
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            if (sigismember(&letThrough, signalNumber) != 1) continue;
            struct sigaction action {};
            action.sa_handler = start.ignored[signalNumber] ? SIG_IGN : SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(signalNumber, &action, nullptr);
        }
        const timespec none{};
        while (::sigtimedwait(&letThrough, nullptr, &none) > 0) {
        }
    }
    ::pthread_sigmask(SIG_UNBLOCK, &letThrough, nullptr);
}

void keepAcrossExec(int fd) {
    if (fd >= 0) keptAcrossExec.push_back(fd);
}

bool isListeningLocalSocket(int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) return false;
    sockaddr_un address{};
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX;
}

void setExecHook(ExecHook hook) { execHook.store(hook); }

StartSignals startSignals() {
    StartSignals out;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (start.ignored[signalNumber]) out.ignored.push_back(signalNumber);
        if (start.recorded && sigismember(&start.mask, signalNumber) == 1) out.blocked.push_back(signalNumber);
        if (isHeld(signalNumber)) out.held.push_back(signalNumber);
    }
    return out;
}

}  // namespace platform::newrun
