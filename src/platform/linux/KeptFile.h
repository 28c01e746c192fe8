#pragma once
// A /proc or /sys text polled at every refresh, read through a descriptor kept open: reading it
// again from offset 0 makes the kernel write the text afresh, and a poll then costs no path walk,
// no open and no close.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace platform::procfs {

// When a seldom look-up is due: at the first asking, then once `every` has passed since the last.
// Not thread-safe: its owner asks under its own lock.
class LookUpTimer {
public:
    explicit LookUpTimer(std::chrono::steady_clock::duration every) : every_(every) {}
    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (last_ && now - *last_ < every_) return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::duration every_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

class KeptFile {
public:
    explicit KeptFile(std::string path);
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // The whole text as it is now; absent when the file cannot be opened or read. A descriptor
    // that stopped reading (the device went away and came back) is opened afresh once.
    std::optional<std::string> read();
    // The text read within the last `maxAge` (several readers of one report share one read), else
    // read now.
    std::optional<std::string> readRecent(std::chrono::milliseconds maxAge);

    const std::string& path() const { return path_; }

private:
    std::optional<std::string> readLocked();
    std::optional<std::string> readOnce();

    const std::string path_;
    std::mutex mutex_;
    int fd_ = -1;
    std::optional<std::string> last_;
    std::chrono::steady_clock::time_point lastAt_;
};

}  // namespace platform::procfs
