// A program that starts itself anew through the platform layer, for the new-run suite.
//   report ARGS...  prints its process id, arguments, ignored and blocked signals, descriptor limit
//                   and the NEW_RUN_* variables, one per line
//   move            changes what a running app changes (handlers over ignored signals, SIGPIPE
//                   ignored, SIGUSR1 blocked, the descriptor limit raised), then tries a new run and
//                   starts it in its place as "report again": printing what it tried
//   refuse          the same with every exec refused
//   stuck           tries a new run whose child never gets to its exec (nor closes its pipe), with a
//                   trial bound of half a second, and prints what the trial said (and that it ran
//                   out of time)

#include "platform/NewRun.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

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

// "probe ok", or why not, marked where the trial ran out of time.
void tellTrial(const std::optional<platform::newrun::TrialFailure>& failure) {
    std::printf("probe %s%s\n", failure ? qPrintable(failure->why) : "ok", failure && failure->timedOut ? " (timed out)" : "");
}

// As a program file on a disk that never answers: the exec never comes.
int neverExec() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::newrun::isProbe()) return 0;
    platform::newrun::recordStart();
    const std::string mode = argc > 1 ? argv[1] : "";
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
    std::printf("replace failed: %s\n", std::strerror(error));
    return 3;
}
