/*
 * Reads a whole file through a descriptor opened on first use and kept between calls. Both public
 * reads take the mutex and end in readLocked, which keeps the outcome and its time for readRecent;
 * readLocked and readOnce expect the mutex to be held.
 */
#include "platform/linux/KeptFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::procfs {

KeptFile::KeptFile(std::string path) : path_(std::move(path)) {}

KeptFile::~KeptFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> KeptFile::read() {
    std::lock_guard guard(mutex_);
    return readLocked();
}

std::optional<std::string> KeptFile::readRecent(std::chrono::milliseconds maxAge) {
    std::lock_guard guard(mutex_);
    // A failed read leaves last_ empty, so a failure is not reused: the next call tries again.
    if (last_ && std::chrono::steady_clock::now() - lastAt_ < maxAge) return last_;
    return readLocked();
}

std::optional<std::string> KeptFile::readLocked() {
    const bool reopened = fd_ < 0;
    auto text = readOnce();
    if (!text && !reopened) {
        ::close(fd_);
        fd_ = -1;
        text = readOnce();
    }
    last_ = text;
    lastAt_ = std::chrono::steady_clock::now();
    return text;
}

std::optional<std::string> KeptFile::readOnce() {
    if (fd_ < 0) {
        do {
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return std::nullopt;
    }
    // A kernel list hands over at most a page per read and may end one short of its end: read
    // to the end of file.
    std::string text;
    char chunk[4096];
    for (;;) {
        // The offset is what this call has gathered, so each readOnce starts at 0 whatever was
        // read before.
        const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace platform::procfs
