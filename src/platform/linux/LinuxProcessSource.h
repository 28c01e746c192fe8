#pragma once
// ProcessSource read from /proc/[pid]/{stat,status,io,exe} under a root directory. This is the hot
// path of every process pass: one open and one read per file into a stack buffer, relative to a
// descriptor of <root>/proc kept open; no allocation but the record's own texts.

#include "platform/ProcessSource.h"
#include "platform/linux/ProcSweep.h"
#include "platform/linux/RootPath.h"

#include <QString>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

class LinuxProcessSource final : public ProcessSource {
public:
    explicit LinuxProcessSource(const std::filesystem::path& root = "/");
    ~LinuxProcessSource() override;
    LinuxProcessSource(const LinuxProcessSource&) = delete;
    LinuxProcessSource& operator=(const LinuxProcessSource&) = delete;

    // Kernel threads other than kthreadd are none of these processes: kthreadd's CPU time includes
    // theirs (ProcText.h).
    // Ascending.
    std::vector<int32_t> listPids() override;
    std::optional<ProcessRecord> readProcess(int32_t pid, unsigned fields = kAllFields) override;
    // Keeps each process's hot files open between sweeps (ProcSweep.h). A fixture file replaced
    // by a new one between sweeps is not seen: rewrite fixtures in place.
    ProcessSweep readAll(unsigned fields = kAllFields, const StopToken& stop = {}) override;
    void releaseKept() override;
    // getpwuid_r on the live machine, <root>/etc/passwd under another root; cached per uid.
    QString userName(uint32_t uid) override;

private:
    QString lookUpUserName(uint32_t uid) const;
    // CPU time of the kernel threads that count as kthreadd's: each one's stat, read once.
    uint64_t foldedKernelTicks() const;

    procfs::RootPath root_;
    int procFd_ = -1;            // <root>/proc, opened once
    uint64_t ticksPerSecond_ = 100;

    std::unique_ptr<ProcSweeper> sweeper_;  // null without <root>/proc

    std::mutex userMutex_;       // guards userNames_
    std::unordered_map<uint32_t, QString> userNames_;
};

}  // namespace platform
