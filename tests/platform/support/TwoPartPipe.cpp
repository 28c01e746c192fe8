#include "platform/support/TwoPartPipe.h"

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

TwoPartPipe::TwoPartPipe(const std::string& path, std::string first, std::string second) {
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    writer_ = std::thread([path, first = std::move(first), second = std::move(second)] {
        // A reader that stops early closes the pipe: that is a failed read, not a killed test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 500; ++tries) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        const auto put = [fd](const std::string& text) { return ::write(fd, text.data(), text.size()); };
        (void)put(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)put(second);
        ::close(fd);
    });
}

TwoPartPipe::~TwoPartPipe() {
    if (writer_.joinable()) writer_.join();
}
