#pragma once
// A run's clock that moves only by the waits the run asks for: a wait that times out moves it on by
// exactly its timeout, one that something ends (output, the child's exit) by nothing. The waits and
// signals themselves are real, so the child runs as it would; each signal is kept with its moment,
// counted from the clock's making. One run at a time.

#include "platform/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <ostream>
#include <vector>

namespace platform {

class FakeChildProcessSteps final : public ChildProcessSteps {
public:
    struct Signal {
        std::chrono::milliseconds at;
        int signal;
        bool operator==(const Signal&) const = default;
        friend void PrintTo(const Signal& s, std::ostream* out) {
            *out << (s.signal == SIGTERM ? "SIGTERM" : s.signal == SIGKILL ? "SIGKILL" : "another signal") << " at "
                 << s.at.count() << " ms";
        }
    };

    // `atFirstOutput`: the clock stands still until the child first writes or ends, however long a
    // loaded machine takes to start it, so that a deadline finds the child past its first steps.
    enum class Start { atOnce, atFirstOutput };
    explicit FakeChildProcessSteps(Start start = Start::atOnce) : beforeOutput_(start == Start::atFirstOutput) {}

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + elapsed_; }
    int wait(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) override {
        if (beforeOutput_) {
            // Bounded all the same: a child that never writes meets its deadline and fails its test.
            constexpr int kStartBoundMs = 60'000;
            const int ready = ::poll(fds, count, kStartBoundMs);
            if (ready >= 0) beforeOutput_ = false;
            if (ready != 0) return ready;
        }
        const int ready = ::poll(fds, count, static_cast<int>(timeout.count()));
        if (ready == 0) elapsed_ += timeout;
        return ready;
    }
    void signalGroup(pid_t group, int signal) override {
        sent_.push_back({elapsed_, signal});
        ::kill(-group, signal);
    }

    const std::vector<Signal>& sent() const { return sent_; }
    std::chrono::milliseconds elapsed() const { return elapsed_; }

private:
    bool beforeOutput_;
    std::chrono::milliseconds elapsed_{0};
    std::vector<Signal> sent_;
};

}  // namespace platform
