#pragma once
// Per-process network bytes over a short interval, one row per process: the TCP sockets of the
// user's processes (netlink sock_diag with tcp_info), mapped to them through /proc/[pid]/fd.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct ProcessNetBytes {
    int32_t pid = 0;
    QString name;           // the kernel's short name
    uint64_t bytesIn = 0;   // received during the interval
    uint64_t bytesOut = 0;  // sent during the interval
    bool operator==(const ProcessNetBytes&) const = default;
};

struct NetBytesSample {
    std::vector<ProcessNetBytes> processes;  // ascending PIDs
    double seconds = 0;                      // the interval measured, > 0
    bool operator==(const NetBytesSample&) const = default;
};

class SocketStats {
public:
    virtual ~SocketStats() = default;

    // Reads the counters, waits `interval`, reads them again and gives the difference per process.
    // Blocks the calling thread for the interval. Absent when the counters cannot be read.
    virtual std::optional<NetBytesSample> sample(std::chrono::milliseconds interval) = 0;
};

}  // namespace platform
