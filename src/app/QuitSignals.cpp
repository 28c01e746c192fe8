#include "app/QuitSignals.h"

#include "platform/Quitting.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
// Set once the pipe is there (catchSignals): until then nothing is recorded, and a signal ends the
// program at once.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> deferring{false};

// Ended with a save: SIGHUP comes when the terminal the app was started from closes.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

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
    static constexpr char quit[] = "Vantorix: no lag history recorded yet, nothing to save yet; quit.\n";
    [[maybe_unused]] const ssize_t done = ::write(STDERR_FILENO, quit, sizeof quit - 1);
    ::_exit(0);
}

void onSignal(int signalNumber) {
    if (!deferring.load(std::memory_order_acquire)) endWhileStarting(signalNumber);
    const int saved = errno;
    // Work in flight stops at once, also the first report while the app starts, before the event
    // loop can take the byte.
    platform::quitting::begin();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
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
    for (const int signalNumber : quitSignals) install(signalNumber, onSignal);
}

void QuitSignals::catchSignals() {
    if (pipeEnds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
    deferring.store(true, std::memory_order_release);
    installAtStart();
}

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    catchSignals();
    if (pipeEnds[1] < 0) return;
    // Bytes already waiting make the notifier fire as soon as the event loop runs.
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[1], &byte, 1) == 1) emit received(byte);
    });
}

QuitSignals::~QuitSignals() {
    for (const int signalNumber : quitSignals) install(signalNumber, SIG_DFL);
    deferring.store(false, std::memory_order_release);
    delete notifier_;
    for (int& end : pipeEnds) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}
