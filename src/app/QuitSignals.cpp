#include "app/QuitSignals.h"

#include "platform/NewRun.h"
#include "platform/Quitting.h"

#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int pipeEnds[2] = {-1, -1};
// Set by catchSignals: until then nothing is recorded, and a signal ends the program at once.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> deferring{false};
// The last signal caught, for the event loop to poll where no pipe could be made.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> caught{0};
// The first signal caught once deferring, never cleared: a new start hands it to the new run.
std::atomic<int> asked{0};
// What a new run lets go of when a signal ends its start.
static_assert(std::atomic<void (*)()>::is_always_lock_free);
std::atomic<void (*)()> letGoAtStart{nullptr};
// Held for a new run: the handlers are the hold's, and stay.
bool carrying = false;
// Handlers under way: one that took its signal before the hold began may not have recorded it yet.
std::atomic<int> handling{0};
std::atomic<void (*)()> inHandlerHook{nullptr};
std::atomic<void (*)()> waitingHook{nullptr};

// Ended with a save: SIGHUP comes when the terminal the app was started from closes.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Those ignored when the program started stay ignored: `nohup vantorix &` outlives its terminal.
bool ignoredAtStart[std::size(quitSignals)] = {};
bool lookedAtStart = false;

// The quit lines of a program that recorded nothing, written and ended with only what a signal
// handler may call.
[[noreturn]] void endWhileStarting(int signalNumber) {
    char line[128];
    size_t size = 0;
    const auto add = [&](const char* text) {
        while (*text && size < sizeof line) line[size++] = *text++;
    };
    char digits[12];
    int count = 0;
    for (unsigned n = static_cast<unsigned>(signalNumber); count == 0 || n > 0; n /= 10) digits[count++] = char('0' + n % 10);
    add("Vantorix: signal ");
    while (count > 0 && size < sizeof line) line[size++] = digits[--count];
    add(" while starting, quitting.\n");
    [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, line, size);
    if (void (*const letGo)() = letGoAtStart.load()) letGo();
    static constexpr char quit[] = "Vantorix: nothing recorded in this run yet, nothing to save; quit.\n";
    [[maybe_unused]] const ssize_t done = ::write(STDERR_FILENO, quit, sizeof quit - 1);
    ::_exit(0);
}

void onSignal(int signalNumber) {
    handling.fetch_add(1);
    if (!deferring.load(std::memory_order_acquire)) endWhileStarting(signalNumber);
    const int saved = errno;
    if (void (*const hook)() = inHandlerHook.load()) hook();
    // Work in flight stops at once, also the first report while the app starts, before the event
    // loop can take the byte.
    platform::quitting::begin();
    int none = 0;
    asked.compare_exchange_strong(none, signalNumber);
    caught.store(signalNumber);
    if (pipeEnds[0] >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    }
    errno = saved;
    handling.fetch_sub(1);
}

void install(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void QuitSignals::installAtStart() {
    for (size_t i = 0; i < std::size(quitSignals); ++i) {
        if (!lookedAtStart) {
            struct sigaction inherited {};
            ignoredAtStart[i] = ::sigaction(quitSignals[i], nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN;
        }
        if (!ignoredAtStart[i]) install(quitSignals[i], onSignal);
    }
    lookedAtStart = true;
}

void QuitSignals::catchSignals() {
    if (deferring.load(std::memory_order_acquire)) return;
    // Without a pipe (no descriptor left) a signal still takes the quit's path: the loop polls.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) pipeEnds[0] = pipeEnds[1] = -1;
    deferring.store(true, std::memory_order_release);
    // Claimed: what the run before handed over is this run's now, and may be closed and reused.
    letGoAtStart.store(nullptr);
    installAtStart();
}

void QuitSignals::letGoWhenEndedWhileStarting(void (*letGo)()) { letGoAtStart.store(letGo); }

void QuitSignals::carryAcrossExec() {
    std::vector<int> carried;
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        if (!ignoredAtStart[i]) carried.push_back(quitSignals[i]);
    platform::newrun::holdAcrossExec(carried);
    carrying = true;
    // Read once held and once the old handler is done everywhere: a signal it took meanwhile, on
    // another thread, is not missed. (Bounded: the handler never waits for anything.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (handling.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        if (void (*const hook)() = waitingHook.load()) hook();
        ::sched_yield();
    }
    if (const int signalNumber = asked.load()) ::raise(signalNumber);
}

void QuitSignals::setHooksForTests(void (*inHandler)(), void (*waitingForHandler)()) {
    inHandlerHook.store(inHandler);
    waitingHook.store(waitingForHandler);
}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    catchSignals();
    if (pipeEnds[1] < 0) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] {
            if (const int signalNumber = caught.exchange(0)) emit received(signalNumber);
        });
        poll->start(100);
        return;
    }
    // Bytes already waiting make the notifier fire as soon as the event loop runs.
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[1], &byte, 1) == 1) emit received(byte);
    });
}

QuitSignals::~QuitSignals() {
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        if (!ignoredAtStart[i] && !carrying) install(quitSignals[i], SIG_DFL);
    deferring.store(false, std::memory_order_release);
    delete notifier_;
    for (int& end : pipeEnds) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}
