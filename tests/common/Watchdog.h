#pragma once
// A case that hangs (a call waiting on a pipe, a lock or a disk for good) cannot be ended from
// inside: a watchdog fails the whole test program instead, naming the case, once `limit` passes
// before it is destroyed.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : thread_([this, what = std::move(what), limit] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
              // On stdout too: a test may be capturing stderr.
              for (FILE* out : {stdout, stderr}) {
                  std::fprintf(out, "FAIL: %s still runs after %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(out);
              }
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;  // last: starts once the rest exists
};
