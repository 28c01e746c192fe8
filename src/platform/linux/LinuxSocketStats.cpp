/*
 * Measures the TCP bytes each process moved by dumping the kernel's sockets over netlink before
 * and after a pause and subtracting the counters. sample drives the sequence: it may first watch
 * the segment counters alone, then takes the two readings, resolves the inodes of the sockets that
 * changed to processes through descriptor links under proc, and has the differences summed by PID.
 * The place where a socket was found is remembered under a mutex, so that the next sample tries
 * that descriptor before walking the processes. A failed reading or a stop request gives no sample
 * at all.
 */
#include "platform/linux/LinuxSocketStats.h"

#include "platform/linux/ProcText.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>

namespace platform {

namespace sockdiag {

namespace {

// The kernel's TCP states (include/net/tcp_states.h, not exported) that are left out of a dump:
// listening sockets move no bytes, time-wait and request sockets carry no counters.
constexpr unsigned kTcpTimeWait = 6;
constexpr unsigned kTcpListen = 10;
constexpr unsigned kTcpNewSynRecv = 12;

// tcp_info up to and including tcpi_bytes_received (Linux 4.1); shorter ones carry no counters.
constexpr size_t kTcpInfoWithBytes = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);

// Copying with memcpy lets a struct be read from raw bytes whatever their alignment.
template <class T>
T readAt(const std::byte* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

// Walks the messages packed into one datagram. Sockets appended before a failure stay in `out`, so
// the caller has to discard it unless the dump ends in `done`.
Reply parseReply(const std::byte* data, size_t length, std::vector<TcpSocketBytes>& out) {
    size_t offset = 0;
    // `offset` never passes `length` (see the step at the end of the loop), so this unsigned
    // difference cannot wrap.
    while (length - offset >= sizeof(nlmsghdr)) {
        const auto header = readAt<nlmsghdr>(data + offset);
        // A length below the header's own size could keep the loop on the same spot, and one
        // beyond the datagram would read past the received bytes.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length - offset) return Reply::failed;
        if (header.nlmsg_type == NLMSG_DONE) return Reply::done;
        if (header.nlmsg_type == NLMSG_ERROR) return Reply::failed;
        // The older request's replies carry its type; their messages are the same.
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) {
            const std::byte* payload = data + offset + NLMSG_HDRLEN;
            const size_t payloadLength = header.nlmsg_len - NLMSG_HDRLEN;
            if (payloadLength < sizeof(inet_diag_msg)) return Reply::failed;
            const auto msg = readAt<inet_diag_msg>(payload);
            size_t at = NLMSG_ALIGN(sizeof(inet_diag_msg));
            // The aligned step below can carry `at` past the end: a 5-byte attribute at 72 in a
            // 77-byte payload moves it to 80. The first test stops there, before the subtraction
            // wraps.
            while (at <= payloadLength && payloadLength - at >= sizeof(nlattr)) {
                const auto attr = readAt<nlattr>(payload + at);
                // A bad attribute ends the scan of this message alone; the dump goes on with the
                // next one.
                if (attr.nla_len < sizeof(nlattr) || attr.nla_len > payloadLength - at) break;
                const size_t infoLength = attr.nla_len - NLA_HDRLEN;
                if (attr.nla_type == INET_DIAG_INFO && infoLength >= kTcpInfoWithBytes) {
                    tcp_info info{};
                    // The running kernel's tcp_info may be shorter or longer than the one compiled
                    // against: the common part is copied and the rest stays zero.
                    std::memcpy(&info, payload + at + NLA_HDRLEN, std::min(infoLength, sizeof info));
                    TcpSocketBytes socket;
                    // The kernel hands out the 64-bit cookie as two 32-bit halves, low half first:
                    // {5, 1} becomes 4294967301.
                    socket.cookie = uint64_t{msg.id.idiag_cookie[0]} | (uint64_t{msg.id.idiag_cookie[1]} << 32);
                    socket.inode = msg.idiag_inode;
                    socket.uid = msg.idiag_uid;
                    socket.bytesIn = info.tcpi_bytes_received;
                    socket.bytesOut = info.tcpi_bytes_acked;
                    out.push_back(socket);
                }
                at += NLA_ALIGN(attr.nla_len);
            }
        }
        // Messages start on 4-byte boundaries, but the last one may come without its padding: with
        // 18 bytes left and a length of 18, the step is 18 and not 20.
        offset += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), length - offset);
    }
    return Reply::more;
}

// Sockets are paired by cookie, and inodes serve just to find the holder. A socket that is in
// `before` but gone from `after` adds nothing, so bytes it moved before closing are not counted.
std::vector<ProcessNetBytes> difference(const std::vector<TcpSocketBytes>& before,
                                        const std::vector<TcpSocketBytes>& after,
                                        const std::unordered_map<uint64_t, Holder>& holders) {
    std::unordered_map<uint64_t, const TcpSocketBytes*> earlier;
    earlier.reserve(before.size());
    // The map points into `before`, which must stay unchanged while the map is in use.
    for (const TcpSocketBytes& s : before) earlier.emplace(s.cookie, &s);

    std::map<int32_t, ProcessNetBytes> byPid;
    for (const TcpSocketBytes& s : after) {
        const auto holder = holders.find(s.inode);
        if (s.inode == 0 || holder == holders.end()) continue;
        // A socket first seen in `after` keeps its full counters. Otherwise the earlier ones are
        // taken off: from 100 in and 50 out to 160 in and 40 out counts as 60 in and 0 out.
        uint64_t in = s.bytesIn;
        uint64_t out = s.bytesOut;
        if (const auto was = earlier.find(s.cookie); was != earlier.end()) {
            in = in >= was->second->bytesIn ? in - was->second->bytesIn : 0;
            out = out >= was->second->bytesOut ? out - was->second->bytesOut : 0;
        }
        // The first socket of a PID creates the row and further ones add to it; the ordered map is
        // what makes the rows come out by ascending PID.
        ProcessNetBytes& row = byPid[holder->second.pid];
        row.pid = holder->second.pid;
        row.name = holder->second.name;
        row.bytesIn += in;
        row.bytesOut += out;
    }
    std::vector<ProcessNetBytes> rows;
    rows.reserve(byPid.size());
    for (auto& entry : byPid) rows.push_back(std::move(entry.second));
    return rows;
}

}  // namespace sockdiag

namespace {

using sockdiag::TcpSocketBytes;

// Owns a descriptor and closes it on each way out of a scope. A negative one is accepted, so
// callers test get() after construction; copying is barred because two owners would close the same
// number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// One bit per state number: clearing bits 6, 10 and 12 leaves 0xFFFFEBBF. The kernel filters by
// this mask, so the excluded sockets are never sent.
constexpr uint32_t kStatesWithBytes =
    ~((1u << sockdiag::kTcpListen) | (1u << sockdiag::kTcpTimeWait) | (1u << sockdiag::kTcpNewSynRecv));

// Reads the replies of one dump to its end; false at an error, a malformed reply or the time-out.
bool receiveDump(int fd, std::vector<TcpSocketBytes>& out) {
    // Aligned for the netlink header that starts each datagram.
    alignas(nlmsghdr) std::byte buffer[32768];
    for (;;) {
        // Returns one datagram of the dump at a time. The time-out set in readSockets limits each
        // wait, not the dump as a whole.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the receive time-out
        switch (sockdiag::parseReply(buffer, static_cast<size_t>(n), out)) {
        // Leaves the switch alone; the loop then receives the next datagram.
        case sockdiag::Reply::more: break;
        case sockdiag::Reply::done: return true;
        case sockdiag::Reply::failed: return false;
        }
    }
}

// Sends one dump request and collects its replies. Both request layouts go through here, since
// they differ just in message type and body.
template <class Request>
bool dump(int fd, uint16_t type, const Request& request, std::vector<TcpSocketBytes>& out) {
    // Header and body sit in one struct because netlink expects them as one contiguous message,
    // whose full size goes into nlmsg_len.
    struct {
        nlmsghdr header;
        Request request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = type;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request = request;

    sockaddr_nl kernel{};
    // The port ID stays 0, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof message) && receiveDump(fd, out);
}

// Both families in one walk of the kernel's socket table: the older request dumps IPv4 and IPv6
// together. The walk visits every bucket of the table, used or not (a millisecond or more on a
// machine with much memory), so one walk instead of one per family halves a reading.
bool dumpBothFamilies(int fd, std::vector<TcpSocketBytes>& out) {
    inet_diag_req request{};
    request.idiag_family = AF_INET;
    // Extensions are numbered from 1 and requested by bit, hence the minus one: INET_DIAG_INFO is
    // 2, so bit 1 is set. Without it the replies carry no tcp_info and parseReply would skip their
    // sockets.
    request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    request.idiag_states = kStatesWithBytes;
    return dump(fd, TCPDIAG_GETSOCK, request, out);
}

bool dumpFamily(int fd, uint8_t family, std::vector<TcpSocketBytes>& out) {
    inet_diag_req_v2 request{};
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    request.idiag_states = kStatesWithBytes;
    return dump(fd, SOCK_DIAG_BY_FAMILY, request, out);
}

// "socket:[34567]" gives 34567; "pipe:[34567]", "/dev/null" and "socket:[]" give nothing.
std::optional<uint64_t> socketInode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    link.remove_prefix(prefix.size());
    link.remove_suffix(1);
    uint64_t inode = 0;
    const auto [ptr, ec] = std::from_chars(link.data(), link.data() + link.size(), inode);
    if (ec != std::errc() || ptr != link.data() + link.size()) return std::nullopt;
    return inode;
}

}  // namespace

// Members are initialised in the order of their declaration, so root_ has to stay declared ahead
// of snmp_, which resolves its path through it.
LinuxSocketStats::LinuxSocketStats(const std::filesystem::path& root, std::optional<uint32_t> uid, StopToken stop)
    : root_(root),
      snmp_(root_("/proc/net/snmp")),
      processes_(root),
      uid_(uid.value_or(::geteuid())),
      stop_(std::move(stop)) {}

void LinuxSocketStats::pause(std::chrono::milliseconds interval) const {
    if (pause_) {
        // A replacement pause does not see the stop token, so a stop takes effect after it
        // returns, at the check in sample.
        pause_(interval);
    } else {
        stop_.pause(interval);
    }
}

std::optional<NetBytesSample> LinuxSocketStats::sample(std::chrono::milliseconds interval) {
    const auto seconds = [](auto from, auto to) {
        // At least a millisecond, so that a rate computed from the result never divides by zero.
        return std::max(std::chrono::duration<double>(to - from).count(), 1e-3);
    };
    // Each reading walks the kernel's whole socket table. While TCP has been quiet, an interval is
    // first watched through the segment counters alone: when no segment came or went, no socket
    // moved a byte and nothing needs reading. When some did, the next interval is measured.
    if (!tcpWasBusy_) {
        const auto start = std::chrono::steady_clock::now();
        // Without readable segment counters, quiet cannot be told from busy, and the sockets are
        // measured at once.
        if (const auto first = tcpSegments()) {
            pause(interval);
            if (stop_.stopRequested()) return std::nullopt;
            const auto last = tcpSegments();
            // An absent second count differs from a present first one and so leads to a
            // measurement. When segments did move, the call goes on below and pauses a second
            // time, so it can last two intervals.
            if (last == first) return NetBytesSample{{}, seconds(start, std::chrono::steady_clock::now())};
        }
    }

    const auto start = std::chrono::steady_clock::now();
    // The segment counts are taken outside the two socket readings, so traffic during the readings
    // themselves also shows as activity.
    const auto firstSegments = tcpSegments();
    const auto before = readSockets();
    if (!before) return std::nullopt;
    pause(interval);
    if (stop_.stopRequested()) return std::nullopt;  // nobody takes the sample
    // Taken before the second reading, as `start` is before the first: the span runs from one
    // beginning to the other and leaves out the time the second dump takes.
    const auto end = std::chrono::steady_clock::now();
    const auto after = readSockets();
    if (!after) return std::nullopt;
    const auto lastSegments = tcpSegments();
    // A count that could not be read is treated as busy, so the next sample measures instead of
    // trusting a quiet spell.
    tcpWasBusy_ = !firstSegments || !lastSegments || *firstSegments != *lastSegments;

    // Only sockets that moved bytes need a holder: the descriptor scan is the costly part.
    std::unordered_map<uint64_t, const TcpSocketBytes*> earlier;
    for (const TcpSocketBytes& s : *before) earlier.emplace(s.cookie, &s);
    std::unordered_set<uint64_t> moved;
    for (const TcpSocketBytes& s : *after) {
        if (s.inode == 0) continue;
        const auto was = earlier.find(s.cookie);
        // A socket that is new in this reading is looked up even if its counters are still 0.
        if (was == earlier.end() || s.bytesIn != was->second->bytesIn || s.bytesOut != was->second->bytesOut)
            moved.insert(s.inode);
    }

    NetBytesSample result;
    // `holders` knows just the sockets that moved, and difference drops those without a holder, so
    // processes with idle sockets get no row.
    result.processes = sockdiag::difference(*before, *after, holders(moved));
    // Given all current sockets and not just the moved ones, so that a socket idle in this
    // interval keeps its remembered place.
    keepPlacesOf(*after);
    result.seconds = seconds(start, end);
    return result;
}

std::optional<uint64_t> LinuxSocketStats::tcpSegments() {
    const auto text = snmp_.read();
    return text ? procfs::parseTcpSegments(*text) : std::nullopt;
}

std::optional<std::vector<TcpSocketBytes>> LinuxSocketStats::readSockets() const {
    // Which kind of dump worked is not remembered: each reading tries the combined one first and
    // falls back if it fails.
    if (auto all = readSockets(Dump::bothFamilies)) return all;
    return readSockets(Dump::perFamily);
}

std::optional<std::vector<TcpSocketBytes>> LinuxSocketStats::readSockets(Dump dump) const {
    // A socket of its own for each try, so nothing a failed dump left unread is taken for a reply.
    const Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return std::nullopt;
    // A kernel that never answers must not hold the sampler.
    const timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::vector<TcpSocketBytes> all;
    const bool read = dump == Dump::bothFamilies
                          ? dumpBothFamilies(fd.get(), all)
                          : dumpFamily(fd.get(), AF_INET, all) && dumpFamily(fd.get(), AF_INET6, all);
    // Sockets collected before a failure are thrown away; a partial reading would make the missing
    // ones look closed or newly opened.
    if (!read) return std::nullopt;
    // The request cannot name a user, so the dump covers other users' sockets too and they are
    // removed here.
    std::erase_if(all, [this](const TcpSocketBytes& s) { return s.uid != uid_; });
    return all;
}

// Works in two passes: remembered descriptors are checked first, then processes are walked for
// what is still missing. Inodes that neither pass finds are simply absent from the result.
std::unordered_map<uint64_t, sockdiag::Holder> LinuxSocketStats::holders(
    const std::unordered_set<uint64_t>& inodes) {
    std::unordered_map<uint64_t, sockdiag::Holder> found;
    if (inodes.empty()) return found;
    const Fd procFd(::open(root_("/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (procFd.get() < 0) return found;

    // Names are kept for this call, so a process holding many of the sockets has its stat read
    // once.
    std::unordered_map<int32_t, QString> names;
    const auto nameOf = [&](int32_t pid) {
        auto it = names.find(pid);
        if (it == names.end()) {
            const auto process = processes_.readProcess(pid, kStat);
            it = names.emplace(pid, process ? process->name : QString()).first;
        }
        return it->second;
    };
    std::unordered_map<uint64_t, Place> places;
    {
        std::lock_guard guard(placesLock_);
        // Copied so that the links are read without holding the lock.
        places = places_;
    }
    std::unordered_map<uint64_t, Place> foundAt;
    for (const uint64_t inode : inodes) {
        const auto was = places.find(inode);
        if (was == places.end()) continue;
        char path[48];
        // Builds "1234/fd/17" for PID 1234 and descriptor 17. Two numbers of ten digits and "/fd/"
        // take 24 characters, well within the buffer.
        char* end = std::to_chars(path, path + 16, was->second.pid).ptr;
        end = std::copy_n("/fd/", 4, end);
        *std::to_chars(end, path + sizeof path - 1, was->second.fd).ptr = '\0';
        char link[64];
        const ssize_t n = ::readlinkat(procFd.get(), path, link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof link) continue;
        // The descriptor may have been closed and reused, or the PID may belong to another process
        // by now, so the link must still name this very inode. Otherwise the socket is left to the
        // walk.
        if (socketInode({link, static_cast<size_t>(n)}) != inode) continue;
        found.emplace(inode, sockdiag::Holder{was->second.pid, nameOf(was->second.pid)});
        foundAt.emplace(inode, was->second);
    }

    if (found.size() < inodes.size()) {
        // PIDs come in ascending order and a socket already found is skipped below, which is why
        // the lowest PID wins when several processes share one.
        for (const int32_t pid : processes_.listPids()) {
            if (stop_.stopRequested()) break;  // the sample is dropped
            char path[32];
            std::strcpy(std::to_chars(path, path + 16, pid).ptr, "/fd");
            // Other users' descriptors are not readable: those processes are skipped here.
            const int fdDir = ::openat(procFd.get(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fdDir < 0) continue;
            DIR* dir = ::fdopendir(fdDir);
            if (!dir) {
                ::close(fdDir);
                // The stream did not take over the descriptor, hence the explicit close; on
                // success closedir releases it, so the readlinkat calls must come before that.
                continue;
            }
            while (const dirent* entry = ::readdir(dir)) {
                // Skips "." and ".."; the other entries are descriptor numbers.
                if (entry->d_name[0] == '.') continue;
                char link[64];
                const ssize_t n = ::readlinkat(fdDir, entry->d_name, link, sizeof link);
                if (n <= 0 || static_cast<size_t>(n) >= sizeof link) continue;
                const auto inode = socketInode({link, static_cast<size_t>(n)});
                if (!inode || !inodes.contains(*inode) || found.contains(*inode)) continue;
                found.emplace(*inode, sockdiag::Holder{pid, nameOf(pid)});
                int fd = 0;
                const std::string_view number(entry->d_name);
                std::from_chars(number.data(), number.data() + number.size(), fd);
                foundAt.emplace(*inode, Place{pid, fd});
            }
            ::closedir(dir);
            if (found.size() == inodes.size()) break;
        }
    }

    std::lock_guard guard(placesLock_);
    // Merged into the map and not swapped for it, as this call looked at the moved sockets alone
    // and the places of idle ones must survive.
    for (const auto& [inode, place] : foundAt) places_[inode] = place;
    return found;
}

// Keeps the map from growing with each socket ever seen, and prevents a reused inode number from
// starting at a dead socket's place once a reading has missed it.
void LinuxSocketStats::keepPlacesOf(const std::vector<TcpSocketBytes>& sockets) {
    std::unordered_set<uint64_t> alive;
    alive.reserve(sockets.size());
    for (const TcpSocketBytes& s : sockets) alive.insert(s.inode);
    std::lock_guard guard(placesLock_);
    std::erase_if(places_, [&alive](const auto& entry) { return !alive.contains(entry.first); });
}

}  // namespace platform
