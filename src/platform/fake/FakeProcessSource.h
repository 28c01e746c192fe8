#pragma once
// An in-memory ProcessSource for tests. readProcess returns the stored record with only the asked-for
// fields filled (the others at their defaults), as the Linux source does. Safe to use from several
// threads.

#include "platform/ProcessSource.h"

#include <QHash>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace platform {

class FakeProcessSource final : public ProcessSource {
public:
    // Adds or replaces the process record.pid.
    void setProcess(const ProcessRecord& record) {
        std::lock_guard lock(mutex_);
        processes_[record.pid] = record;
        vanished_.erase(record.pid);
    }
    void removeProcess(int32_t pid) {
        std::lock_guard lock(mutex_);
        processes_.erase(pid);
        vanished_.erase(pid);
    }
    // A PID that is listed but gone by the time it is read.
    void addVanishedPid(int32_t pid) {
        std::lock_guard lock(mutex_);
        processes_.erase(pid);
        vanished_.insert(pid);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        processes_.clear();
        vanished_.clear();
    }
    // Stamps each read with `clock()`, as a source that times its reads does; called without the
    // source's lock held, so the clock may change what is stored. Null: reads carry no time.
    void setClock(std::function<std::chrono::steady_clock::time_point()> clock) {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
    }
    void setUserName(uint32_t uid, const QString& name) {
        std::lock_guard lock(mutex_);
        userNames_.insert(uid, name);
    }

    // How many readProcess calls asked for `field` (tests of the hot path's field mask).
    int readsWith(ProcessField field) const {
        std::lock_guard lock(mutex_);
        auto it = readsByField_.find(field);
        return it == readsByField_.end() ? 0 : it->second;
    }
    int readCount() const {
        std::lock_guard lock(mutex_);
        return readCount_;
    }
    int releaseCount() const {
        std::lock_guard lock(mutex_);
        return releaseCount_;
    }

    void releaseKept() override {
        std::lock_guard lock(mutex_);
        ++releaseCount_;
    }

    // Ascending.
    std::vector<int32_t> listPids() override {
        std::lock_guard lock(mutex_);
        std::set<int32_t> pids(vanished_);
        for (const auto& [pid, record] : processes_) pids.insert(pid);
        return {pids.begin(), pids.end()};
    }

    std::optional<ProcessRecord> readProcess(int32_t pid, unsigned fields = kAllFields) override {
        std::function<std::chrono::steady_clock::time_point()> clock;
        {
            std::lock_guard lock(mutex_);
            clock = clock_;
        }
        std::optional<std::chrono::steady_clock::time_point> readAt;
        if (clock) readAt = clock();
        std::lock_guard lock(mutex_);
        ++readCount_;
        for (ProcessField f : {kStat, kMemory, kDiskIo, kPath, kUser})
            if (fields & f) ++readsByField_[f];
        auto it = processes_.find(pid);
        if (it == processes_.end()) return std::nullopt;
        const ProcessRecord& full = it->second;
        ProcessRecord r;
        r.pid = full.pid;
        if (fields & kStat) {
            r.ppid = full.ppid;
            r.name = full.name;
            r.startTime = full.startTime;
            r.cpuTimeNanos = full.cpuTimeNanos;
        }
        if (fields & kUser) r.uid = full.uid;
        if (fields & kMemory) {
            r.residentBytes = full.residentBytes;
            r.footprintBytes = full.footprintBytes;
        }
        if (fields & kDiskIo) {
            r.diskReadBytes = full.diskReadBytes;
            r.diskWriteBytes = full.diskWriteBytes;
            r.diskReadAt = full.diskReadAt;
        }
        if (fields & kPath) r.executablePath = full.executablePath;
        r.readAt = readAt;
        return r;
    }

    QString userName(uint32_t uid) override {
        std::lock_guard lock(mutex_);
        return userNames_.value(uid);
    }

private:
    mutable std::mutex mutex_;
    std::map<int32_t, ProcessRecord> processes_;
    std::set<int32_t> vanished_;
    QHash<uint32_t, QString> userNames_;
    std::map<unsigned, int> readsByField_;
    int readCount_ = 0;
    int releaseCount_ = 0;
    std::function<std::chrono::steady_clock::time_point()> clock_;
};

}  // namespace platform
