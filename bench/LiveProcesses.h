#pragma once
// What the benchmarks over the live machine share: CPU clocks, a count of the machine's processes,
// children of our own to reach a number of processes (sleeping, or each woken on demand), and one
// run of a tool such as top, its CPU time all in the child.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace livebench {

using std::chrono::nanoseconds;

inline nanoseconds cpuClock(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

inline nanoseconds threadCpuTime() { return cpuClock(CLOCK_THREAD_CPUTIME_ID); }
inline nanoseconds processCpuTime() { return cpuClock(CLOCK_PROCESS_CPUTIME_ID); }

inline nanoseconds childrenCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto tv = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

inline size_t liveProcessCount() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) count += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        ::closedir(dir);
    }
    return count;
}

inline double microsPer(nanoseconds t, double count) {
    return count > 0 ? std::chrono::duration<double, std::micro>(t).count() / count : 0.0;
}

// The pass writes its diagnostic line to standard error each time; kept off the benchmark's output.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// Children that sleep until they are killed; all stopped and reaped when this ends. They share a
// process group, so that wake() rouses every one of them (SIGUSR1) and waits until each has run.
class Sleepers {
public:
    explicit Sleepers(size_t count) {
        if (::pipe2(ran_, O_CLOEXEC) != 0) return;
        struct sigaction wake {};
        wake.sa_handler = [](int) {};
        ::sigaction(SIGUSR1, &wake, &saved_);  // inherited: no child dies of a wake-up
        // Blocked from birth: a wake that comes before a child got to wait would be lost.
        sigset_t usr1, previous;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &usr1, &previous);
        pids_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::setpgid(0, group_);
                // Unblocked only while waiting: a wake that comes while it reports the last one waits.
                sigset_t waiting;
                ::sigprocmask(SIG_BLOCK, nullptr, &waiting);
                sigdelset(&waiting, SIGUSR1);
                for (;;) {
                    ::sigsuspend(&waiting);
                    const char one = 1;
                    if (::write(ran_[1], &one, 1) != 1) ::_exit(1);
                }
            }
            if (pid < 0) break;
            ::setpgid(pid, group_);  // also here: a wake may come before the child got to it
            if (group_ == 0) group_ = pid;
            pids_.push_back(pid);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~Sleepers() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
        ::sigaction(SIGUSR1, &saved_, nullptr);
        for (const int fd : ran_)
            if (fd >= 0) ::close(fd);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    // Every child runs once; returns when all have.
    void wake() {
        if (pids_.empty()) return;
        ::kill(-group_, SIGUSR1);
        std::vector<char> buf(pids_.size());
        for (size_t got = 0; got < pids_.size();) {
            const ssize_t n = ::read(ran_[0], buf.data(), pids_.size() - got);
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) got += static_cast<size_t>(n);
        }
    }

private:
    std::vector<pid_t> pids_;
    pid_t group_ = 0;
    int ran_[2] = {-1, -1};
    struct sigaction saved_ {};
};

// CPU time of one run of a tool, all of it in the child; its output goes to /dev/null.
inline nanoseconds toolCpu(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    const auto before = childrenCpuTime();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0)
        ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return childrenCpuTime() - before;
}

// Ten frames of top (`top -bn11 -d0.1` minus `top -bn1`), `sleepers` each woken every 50 ms while
// it runs when `waking`.
inline nanoseconds topTenFrames(Sleepers& sleepers, bool waking) {
    std::atomic<bool> topRuns{true};
    std::thread waker;
    if (waking)
        waker = std::thread([&] {
            while (topRuns) {
                sleepers.wake();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    const nanoseconds cpu = toolCpu({"/usr/bin/top", "-bn11", "-d0.1"}) - toolCpu({"/usr/bin/top", "-bn1"});
    topRuns = false;
    if (waker.joinable()) waker.join();
    return cpu;
}

}  // namespace livebench
