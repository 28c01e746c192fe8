#pragma once
// SocketStats from the kernel's TCP socket diagnostics (netlink sock_diag with tcp_info): the
// received and acknowledged-sent byte counters of every TCP socket of the user, read twice, mapped
// to processes through <root>/proc/[pid]/fd. UDP and other users' sockets are not seen.

#include "platform/SocketStats.h"
#include "platform/StopToken.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/RootPath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

namespace sockdiag {

struct TcpSocketBytes {
    uint64_t cookie = 0;    // the kernel's identity of the socket
    uint64_t inode = 0;     // 0 for sockets no descriptor refers to
    uint32_t uid = 0;
    uint64_t bytesIn = 0;   // tcpi_bytes_received
    uint64_t bytesOut = 0;  // tcpi_bytes_acked
    bool operator==(const TcpSocketBytes&) const = default;
};

enum class Reply { more, done, failed };

// Appends the sockets of one datagram of a dump reply (sockets without tcp_info byte counters are
// skipped). `done` at the end-of-dump message, `failed` at an error message or a malformed one.
Reply parseReply(const std::byte* data, size_t length, std::vector<TcpSocketBytes>& out);

struct Holder {
    int32_t pid = 0;
    QString name;
    bool operator==(const Holder&) const = default;
};

// Bytes per process between two readings. A socket missing from `before` was opened during the
// interval: all its bytes count. A counter that went backwards counts 0. Sockets without a holder
// are left out; processes come out by ascending PID, one row each.
std::vector<ProcessNetBytes> difference(const std::vector<TcpSocketBytes>& before,
                                        const std::vector<TcpSocketBytes>& after,
                                        const std::unordered_map<uint64_t, Holder>& holders);

}  // namespace sockdiag

class LinuxSocketStats final : public SocketStats {
public:
    // `uid`: whose sockets count; the effective uid of this process by default. Once `stop` says
    // so, a sample ends within 50 ms of its pause or after the process it is looking at; its
    // result is dropped.
    explicit LinuxSocketStats(const std::filesystem::path& root = "/", std::optional<uint32_t> uid = std::nullopt,
                              StopToken stop = {});

    // Where TCP was quiet through the last interval measured, an interval is first watched through
    // the kernel's segment counters (<root>/proc/net/snmp): when no segment moved, the sample is
    // empty without reading any socket; when some did, the next interval is measured.
    std::optional<NetBytesSample> sample(std::chrono::milliseconds interval) override;

    // What happens between the two readings in place of the stop token's pause: tests put traffic
    // there.
    void setPause(std::function<void(std::chrono::milliseconds)> pause) { pause_ = std::move(pause); }

    // The user's TCP sockets now (IPv4 and IPv6); absent when the kernel does not answer. Both
    // families come from one dump where the kernel takes the older request for it, else from one
    // dump each.
    std::optional<std::vector<sockdiag::TcpSocketBytes>> readSockets() const;
    enum class Dump { bothFamilies, perFamily };
    std::optional<std::vector<sockdiag::TcpSocketBytes>> readSockets(Dump dump) const;

    // The process holding each of `inodes`, from the descriptors under <root>/proc: the one found
    // before while it still holds the socket, else the lowest PID holding it. A socket found before
    // is looked for first at the descriptor it was found at, one read where the walk reads every
    // descriptor of every process until it finds it (thousands, with a browser running); the walk
    // stops once all are found.
    std::unordered_map<uint64_t, sockdiag::Holder> holders(const std::unordered_set<uint64_t>& inodes);

private:
    // Where a socket's holder was found: its process and descriptor number.
    struct Place {
        int32_t pid = 0;
        int fd = 0;
    };
    // The interval between two readings.
    void pause(std::chrono::milliseconds interval) const;
    // Forgets the places of sockets that are gone.
    void keepPlacesOf(const std::vector<sockdiag::TcpSocketBytes>& sockets);
    // TCP segments in and out so far, all sockets of the namespace; absent when unreadable.
    std::optional<uint64_t> tcpSegments();

    procfs::RootPath root_;
    procfs::KeptFile snmp_;  // read twice a sample
    LinuxProcessSource processes_;  // PIDs and names of the descriptors' holders
    uint32_t uid_;
    StopToken stop_;
    std::function<void(std::chrono::milliseconds)> pause_;  // none: stop_.pause
    std::mutex placesLock_;
    std::unordered_map<uint64_t, Place> places_;  // guarded by placesLock_
    // Whether TCP moved segments in the last interval measured; samples run one at a time.
    std::atomic<bool> tcpWasBusy_ = true;
};

}  // namespace platform
