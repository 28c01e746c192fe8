#include "platform/support/TwoPartPipe.h"

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of `text`; false once the reader has gone.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Waits until the reader has taken everything written so far; false when it closed the pipe first
// or took nothing for a minute.
bool waitUntilTaken(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) != 0) return false;
        if (unread == 0) return true;
        // The pipe tells when its reader goes, not when it reads: look again shortly.
        pollfd gone{fd, 0, 0};
        if (::poll(&gone, 1, 1) > 0 && (gone.revents & (POLLERR | POLLHUP))) return false;
    }
    return false;
}

}  // namespace

TwoPartPipe::TwoPartPipe(const std::string& path, std::string first, std::string second) : path_(path) {
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    writer_ = std::thread([this, first = std::move(first), second = std::move(second)] {
        // A reader that stops early closes the pipe: that is a failed read, not a killed test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // returns once a reader opens
        opened_ = true;
        if (fd < 0) return;
        if (writeAll(fd, first) && waitUntilTaken(fd)) {
            split_ = true;
            writeAll(fd, second);
        }
        ::close(fd);
    });
}

TwoPartPipe::~TwoPartPipe() {
    if (!writer_.joinable()) return;
    if (!opened_) {
        // Nobody read: open and close it once, so that the writer's open returns and its writes fail.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    writer_.join();
}
