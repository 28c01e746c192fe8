// A program that starts itself anew through the platform layer, for the new-run suite.
//   report ARGS...  prints its process id, arguments, ignored and blocked signals, descriptor limit
//                   and the NEW_RUN_* variables, one per line
//   move            changes what a running app changes (handlers over ignored signals, SIGPIPE
//                   ignored, SIGUSR1 blocked, the descriptor limit raised), then tries a new run and
//                   starts it in its place as "report again": printing what it tried
//   refuse          the same with every exec refused, then says whether its raised limit is back
//   stuck           tries a new run whose child never gets to its exec (nor closes its pipe), with a
//                   trial bound of half a second, and prints what the trial said (and that it ran
//                   out of time)
//   carry           holds SIGTERM, SIGINT and SIGHUP across the exec as a quitting app does, sends
//                   itself SIGTERM (taken by another thread, which passes it on) and starts anew as
//                   "carried" once it is pending
//   carried         the new run: prints its held and blocked signals, what a trial child and a child
//                   process are started with while they are held, then installs a SIGTERM handler
//                   and lets them through
//   carry-refused   holds them and sends itself SIGTERM, then the exec is refused: prints its mask,
//                   lets them through and runs on, printing what it catches and has pending then
//   carry-threads   holds them beside a thread that lets SIGTERM through (as Qt's threads do);
//                   the exec is refused, and at its moment prints how many threads it has and how
//                   many of them would take a SIGTERM
//
// "move" and "refuse" start with a soft descriptor limit under the hard one where they were not,
// so that raising it changes it.

#include "platform/ChildProcess.h"
#include "platform/NewRun.h"

#include <QString>
#include <atomic>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string statusLine(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return line.substr(std::strlen(name) + 1);
    return {};
}

rlim_t softLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

void onSignal(int) {}

int refuseExec() { return EACCES; }

void sayHandled(int signalNumber) {
    const char line[] = {'h', 'a', 'n', 'd', 'l', 'e', 'd', ' ', char('0' + signalNumber / 10), char('0' + signalNumber % 10), '\n'};
    [[maybe_unused]] const ssize_t said = ::write(STDOUT_FILENO, line, sizeof line);
}

std::string numbers(const std::vector<int>& list) {
    std::string out;
    for (const int signalNumber : list) out += (out.empty() ? "" : ",") + std::to_string(signalNumber);
    return out.empty() ? "none" : out;
}

bool termPendingHere() {
    bool ok = false;
    const qulonglong pending = QString::fromStdString(statusLine("SigPnd:")).toULongLong(&ok, 16);
    return ok && (pending & (1ull << (SIGTERM - 1)));
}

// A thread that lets SIGTERM through, as a thread started before the hold (Qt's) does; it ends
// with the object.
class TermTakingThread {
public:
    TermTakingThread()
        : thread_([this] {
              sigset_t term;
              sigemptyset(&term);
              sigaddset(&term, SIGTERM);
              ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
              ready_.store(true);
              while (!done_.load()) ::usleep(1000);
          }) {
        while (!ready_.load()) ::usleep(1000);
    }
    ~TermTakingThread() {
        done_.store(true);
        thread_.join();
    }
    TermTakingThread(const TermTakingThread&) = delete;
    TermTakingThread& operator=(const TermTakingThread&) = delete;

private:
    std::atomic<bool> ready_{false}, done_{false};
    std::thread thread_;
};

// Sends the process SIGTERM while this thread holds it: another thread takes it and passes it on
// to this one, where it waits, pending (10 s at most).
bool sendSelfTerm() {
    const TermTakingThread other;
    ::kill(::getpid(), SIGTERM);
    bool pending = false;
    for (int i = 0; i < 10000 && !(pending = termPendingHere()); ++i) ::usleep(1000);
    return pending;
}

void hold() {
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    ::sigaction(SIGTERM, &handler, nullptr);
    ::sigaction(SIGHUP, &handler, nullptr);
    platform::newrun::holdAcrossExec({SIGTERM, SIGINT, SIGHUP});
}

// "probe ok", or why not, marked where the trial ran out of time.
void tellTrial(const std::optional<platform::newrun::TrialFailure>& failure) {
    std::printf("probe %s%s\n", failure ? qPrintable(failure->why) : "ok", failure && failure->timedOut ? " (timed out)" : "");
}

// In the exec's place (this mode makes no trial, so no child runs it): the threads, and those that
// let SIGTERM through (by their SigBlk).
int tellThreadsAtExec() {
    int threads = 0, lettingThrough = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            ++threads;
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/status";
            std::ifstream status(path);
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigBlk:", 0) != 0) continue;
                const qulonglong mask = QString::fromStdString(line.substr(7)).trimmed().toULongLong(nullptr, 16);
                if (!(mask & (1ull << (SIGTERM - 1)))) ++lettingThrough;
            }
        }
        ::closedir(tasks);
    }
    std::printf("threads %d\nletting-through %d\n", threads, lettingThrough);
    return EACCES;
}

// As a program file on a disk that never answers: the exec never comes.
int neverExec() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::newrun::isProbe()) {
        if (std::getenv("NEW_RUN_TELL_PROBE")) std::printf("probe-SigBlk %s\n", statusLine("SigBlk:").c_str());
        return 0;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "move" || mode == "refuse") {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur == limit.rlim_max && limit.rlim_max > 64) {
            limit.rlim_cur = limit.rlim_max / 2;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    platform::newrun::recordStart();
    if (mode == "carried") {
        const platform::newrun::StartSignals start = platform::newrun::startSignals();
        std::printf("held %s\nblocked %s\nSigBlk %s\nSigPnd %s\nSigIgn %s\n", numbers(start.held).c_str(),
                    numbers(start.blocked).c_str(), statusLine("SigBlk:").c_str(), statusLine("SigPnd:").c_str(),
                    statusLine("SigIgn:").c_str());
        platform::newrun::Launch launch;
        launch.arguments = {argv[0], "report"};
        launch.environment = platform::newrun::currentEnvironment();
        launch.environment.push_back("NEW_RUN_TELL_PROBE=1");
        std::fflush(stdout);
        tellTrial(platform::newrun::probe(launch));
        const platform::ChildProcessResult child = platform::runChildProcess(QStringLiteral("/bin/cat"), {QStringLiteral("/proc/self/status")});
        for (const QString& line : QString::fromUtf8(child.output).split(u'\n'))
            if (line.startsWith(QLatin1String("SigBlk:"))) std::printf("child-SigBlk %s\n", qPrintable(line.mid(7).trimmed()));
        struct sigaction handler {};
        handler.sa_handler = sayHandled;
        ::sigaction(SIGTERM, &handler, nullptr);
        std::printf("release\n");
        std::fflush(stdout);
        platform::newrun::releaseHeld();
        std::printf("released SigBlk %s\n", statusLine("SigBlk:").c_str());
        return 0;
    }
    if (mode == "carry-threads") {
        hold();
        const TermTakingThread other;
        platform::newrun::setExecHook(tellThreadsAtExec);
        platform::newrun::Launch launch;
        launch.arguments = {argv[0], "report"};
        launch.environment = platform::newrun::currentEnvironment();
        const int error = platform::newrun::replace(launch);
        std::printf("replace failed: %s\n", std::strerror(error));
        return 3;
    }
    if (mode == "carry" || mode == "carry-refused") {
        std::printf("pid %d\nSigIgn %s\n", int(::getpid()), statusLine("SigIgn:").c_str());
        std::signal(SIGPIPE, SIG_IGN);
        hold();
        if (!sendSelfTerm()) {
            std::printf("SIGTERM never came\n");
            return 4;
        }
        if (mode == "carry-refused") platform::newrun::setExecHook(refuseExec);
        platform::newrun::Launch launch;
        launch.arguments = {argv[0], "carried"};
        launch.environment = platform::newrun::currentEnvironment();
        std::fflush(stdout);
        const int error = platform::newrun::replace(launch);
        std::printf("replace failed: %s\nSigBlk %s\nSigIgn %s\n", std::strerror(error), statusLine("SigBlk:").c_str(),
                    statusLine("SigIgn:").c_str());
        platform::newrun::releaseHeld();
        std::printf("released SigBlk %s\nreleased SigCgt %s\nreleased SigPnd %s\n", statusLine("SigBlk:").c_str(),
                    statusLine("SigCgt:").c_str(), statusLine("SigPnd:").c_str());
        return 3;
    }
    if (mode == "report") {
        std::printf("pid %d\n", int(::getpid()));
        std::printf("args");
        for (int i = 2; i < argc; ++i) std::printf(" %s", argv[i]);
        std::printf("\nSigIgn %s\nSigBlk %s\nnofile %llu\n", statusLine("SigIgn:").c_str(),
                    statusLine("SigBlk:").c_str(), static_cast<unsigned long long>(softLimit()));
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "NEW_RUN_", 8) == 0) std::printf("env %s\n", *e);
        return 0;
    }
    if (mode == "stuck") {
        platform::newrun::setExecHook(neverExec);
        platform::newrun::Launch launch;
        launch.arguments = {argv[0], "report"};
        tellTrial(platform::newrun::probe(launch, 500));
        return 0;
    }
    if (mode != "move" && mode != "refuse") return 2;
    std::printf("pid %d\nSigIgn %s\nSigBlk %s\nnofile %llu\n", int(::getpid()), statusLine("SigIgn:").c_str(),
                statusLine("SigBlk:").c_str(), static_cast<unsigned long long>(softLimit()));
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    ::sigaction(SIGINT, &handler, nullptr);
    ::sigaction(SIGTERM, &handler, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (mode == "refuse") platform::newrun::setExecHook(refuseExec);

    platform::newrun::Launch launch;
    launch.arguments = {argv[0], "report", "again", "with spaces"};
    launch.environment = platform::newrun::currentEnvironment();
    launch.environment.push_back("NEW_RUN_HANDED=over");
    tellTrial(platform::newrun::probe(launch));
    std::fflush(stdout);
    const int error = platform::newrun::replace(launch);
    std::printf("replace failed: %s\nlimit-back %s\n", std::strerror(error), softLimit() == limit.rlim_cur ? "yes" : "no");
    return 3;
}
