#include "platform/ChildProcess.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long to wait for the kernel to reap a child after SIGKILL before leaving it to a reaper.
constexpr milliseconds kReapWait{100};
// Without a pidfd the exit is noticed by polling this often.
constexpr milliseconds kExitPoll{10};

class MachineSteps final : public ChildProcessSteps {
public:
    Clock::time_point now() override { return Clock::now(); }
    int wait(pollfd* fds, nfds_t count, milliseconds timeout) override {
        return ::poll(fds, count, static_cast<int>(timeout.count()));
    }
    void signalGroup(pid_t group, int signal) override { ::kill(-group, signal); }
};

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

bool tryReap(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

int pollTimeoutMs(Clock::time_point now, Clock::time_point until) {
    if (until <= now) return 0;
    const auto ms = std::chrono::ceil<milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// posix_spawn with the child's stdout on `outFd`, stdin and stderr on the null device, a process
// group of its own, and the signal state a fresh program expects. Returns 0 or an errno value.
int spawnChild(const QString& executable, const QStringList& arguments, int outFd, pid_t& pid) {
    const QByteArray path = QFile::encodeName(executable);
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    storage.push_back(path);
    for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Signals ignored here (SIGPIPE, say) must not stay ignored in the child.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

ChildProcessResult runChildProcess(const QString& executable, const QStringList& arguments,
                                   const ChildProcessOptions& options) {
    ChildProcessResult result;

    // Close-on-exec at creation, so children spawned meanwhile by other threads never hold the
    // write end and keep us from seeing end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.startError = errno;
        return result;
    }
    int readFd = fds[0];
    // The child's end must block: a program writing to a full non-blocking stdout gets EAGAIN.
    ::fcntl(fds[1], F_SETFL, 0);

    pid_t pid = 0;
    const int spawnError = spawnChild(executable, arguments, fds[1], pid);
    ::close(fds[1]);
    if (spawnError != 0) {
        ::close(readFd);
        result.startError = spawnError;
        return result;
    }

    static MachineSteps machine;
    ChildProcessSteps& steps = options.steps ? *options.steps : machine;
    const auto start = steps.now();
    const auto deadline = start + options.timeout;
    const int pidfd = openPidfd(pid);

    enum class Phase { running, terminating, killed };
    Phase phase = Phase::running;
    Clock::time_point killAt{};
    bool timedOut = false;
    bool eof = false;
    bool reaped = false;
    int status = 0;

    auto beginStop = [&](Clock::time_point now) {
        if (phase != Phase::running) return;
        steps.signalGroup(pid, SIGTERM);
        phase = Phase::terminating;
        killAt = now + options.killGrace;
    };

    char buffer[16384];
    while (!(eof && reaped)) {
        auto now = steps.now();
        if (phase == Phase::running && now >= deadline) {
            timedOut = true;
            beginStop(now);
        }
        if (phase == Phase::terminating && now >= killAt) {
            steps.signalGroup(pid, SIGKILL);
            phase = Phase::killed;
            break;
        }

        pollfd pfds[2];
        nfds_t count = 0;
        if (!eof) pfds[count++] = {readFd, POLLIN, 0};
        if (!reaped && pidfd >= 0) pfds[count++] = {pidfd, POLLIN, 0};
        int timeout = pollTimeoutMs(now, phase == Phase::running ? deadline : killAt);
        if (!reaped && pidfd < 0) timeout = std::min(timeout, static_cast<int>(kExitPoll.count()));
        const int ready = steps.wait(pfds, count, milliseconds(timeout));
        if (ready < 0 && errno != EINTR) break;  // cannot wait any more; stop the child below

        if (!eof) {
            for (;;) {
                const ssize_t n = ::read(readFd, buffer, sizeof buffer);
                if (n > 0) {
                    const auto room = options.maxOutputBytes - static_cast<std::size_t>(result.output.size());
                    const auto take = std::min(room, static_cast<std::size_t>(n));
                    result.output.append(buffer, static_cast<qsizetype>(take));
                    if (take < static_cast<std::size_t>(n)) {
                        result.outputTruncated = true;
                        beginStop(steps.now());
                    }
                    continue;
                }
                if (n == 0) eof = true;
                else if (errno == EINTR) continue;
                break;  // EAGAIN: nothing more for now
            }
        }
        if (!reaped) reaped = tryReap(pid, status);
    }
    ::close(readFd);

    if (!reaped) {
        if (phase != Phase::killed) steps.signalGroup(pid, SIGKILL);  // only after a failed poll
        const auto giveUp = steps.now() + kReapWait;
        while (!(reaped = tryReap(pid, status)) && steps.now() < giveUp) {
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                steps.wait(&p, 1, milliseconds(pollTimeoutMs(steps.now(), giveUp)));
            } else {
                steps.wait(nullptr, 0, milliseconds(2));
            }
        }
        // A child stuck in the kernel dies when it leaves it; reap it then, without making the
        // caller wait.
        if (!reaped) {
            std::thread([pid] {
                int ignored = 0;
                while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    if (pidfd >= 0) ::close(pidfd);

    if (timedOut) {
        result.outcome = ChildProcessResult::Outcome::timedOut;
    } else if (reaped && WIFEXITED(status)) {
        result.outcome = ChildProcessResult::Outcome::exited;
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.outcome = ChildProcessResult::Outcome::signalled;
        result.signal = reaped && WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    }
    return result;
}

}  // namespace platform
