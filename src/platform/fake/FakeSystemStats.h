/*
 * Keeps a settable value behind each system figure and hands out copies of it, so code that
 * samples the system runs on numbers the test chose. Most accessors go through the private set and
 * get templates, which lock the one mutex for a single field; the tick reads and the file systems
 * lock by hand because they also count or search. Each call locks for itself, so two setters in a
 * row are not one change: another thread may see the first without the second.
 */
#pragma once
// An in-memory SystemStats for tests: set the figures, then run the real sampler code. Every figure
// starts at its failure value (absent, 0, empty; processorCount 1). Safe to use from several threads.

#include "platform/SystemStats.h"

#include <QHash>
#include <algorithm>
#include <mutex>

namespace platform {

class FakeSystemStats final : public SystemStats {
public:
    void setCpuTicks(std::optional<CpuTicks> v) { set(cpuTicks_, std::move(v)); }
    void setVmPageCounts(std::optional<VmPageCounts> v) { set(vmPageCounts_, std::move(v)); }
    void setPageSize(uint64_t v) { set(pageSize_, v); }
    void setPhysicalMemoryBytes(uint64_t v) { set(physicalMemoryBytes_, v); }
    void setSwapUsage(std::optional<SwapUsage> v) { set(swapUsage_, std::move(v)); }
    void setMemoryPressure(std::optional<PressureLevel> v) { set(memoryPressure_, v); }
    void setLoadAverages(std::optional<LoadAverages> v) { set(loadAverages_, std::move(v)); }
    // The figures of one path; other paths stay absent.
    void setFileSystem(const QString& path, std::optional<FileSystemStats> v) {
        std::lock_guard lock(mutex_);
        // An absent value erases the path, so a later fileSystem() of it does not return an older
        // figure.
        if (v) fileSystems_.insert(path, *v);
        else fileSystems_.remove(path);
    }
    void setHostName(QString v) { set(hostName_, std::move(v)); }
    void setOsName(QString v) { set(osName_, std::move(v)); }
    void setOsVersion(QString v) { set(osVersion_, std::move(v)); }
    void setUptimeSeconds(double v) { set(uptimeSeconds_, v); }
    void setProcessorCount(int v) { set(processorCount_, v); }

    // How often cpuTicks() was called (the CPU sampler reads twice on its first call).
    int cpuTicksCalls() const {
        std::lock_guard lock(mutex_);
        return cpuTicksCalls_;
    }

    std::optional<CpuTicks> cpuTicks() override {
        std::lock_guard lock(mutex_);
        // Counted under the same lock as the read, and counted even when no ticks are set.
        ++cpuTicksCalls_;
        return cpuTicks_;
    }
    std::optional<VmPageCounts> vmPageCounts() override { return get(vmPageCounts_); }
    uint64_t pageSize() override { return get(pageSize_); }
    uint64_t physicalMemoryBytes() override { return get(physicalMemoryBytes_); }
    std::optional<SwapUsage> swapUsage() override { return get(swapUsage_); }
    std::optional<PressureLevel> memoryPressure() override { return get(memoryPressure_); }
    std::optional<LoadAverages> loadAverages() override { return get(loadAverages_); }
    std::optional<FileSystemStats> fileSystem(const QString& path) override {
        std::lock_guard lock(mutex_);
        // The path must equal the stored string exactly; "/" and "/." are two entries.
        auto it = fileSystems_.constFind(path);
        if (it == fileSystems_.constEnd()) return std::nullopt;
        return *it;
    }
    QString hostName() override { return get(hostName_); }
    QString osName() override { return get(osName_); }
    QString osVersion() override { return get(osVersion_); }
    double uptimeSeconds() override { return get(uptimeSeconds_); }
    // Zero or a negative count set by a test still reads as 1.
    int processorCount() override { return std::max(1, get(processorCount_)); }

private:
    // The field comes by reference and is written only once the lock is held. Neither template may
    // be called with mutex_ already held, as std::mutex is not recursive.
    template <typename T, typename V>
    void set(T& field, V&& value) {
        std::lock_guard lock(mutex_);
        field = std::forward<V>(value);
    }
    // Returns T by value: the copy is made before the lock is released.
    template <typename T>
    T get(const T& field) const {
        std::lock_guard lock(mutex_);
        return field;
    }

    mutable std::mutex mutex_;
    std::optional<CpuTicks> cpuTicks_;
    int cpuTicksCalls_ = 0;
    std::optional<VmPageCounts> vmPageCounts_;
    uint64_t pageSize_ = 0;
    uint64_t physicalMemoryBytes_ = 0;
    std::optional<SwapUsage> swapUsage_;
    std::optional<PressureLevel> memoryPressure_;
    std::optional<LoadAverages> loadAverages_;
    QHash<QString, FileSystemStats> fileSystems_;
    QString hostName_;
    QString osName_;
    QString osVersion_;
    double uptimeSeconds_ = 0;
    int processorCount_ = 1;
};

}  // namespace platform
