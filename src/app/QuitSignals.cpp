#include "app/QuitSignals.h"

#include "platform/Quitting.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};

// Ended with a save: SIGHUP comes when the terminal the app was started from closes.
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber) {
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

void QuitSignals::catchSignals() {
    if (pipeEnds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
    for (const int signalNumber : quitSignals) install(signalNumber, onSignal);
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
    delete notifier_;
    for (int& end : pipeEnds) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}
