// The socket-statistics stand-in for the network tool: reply parsing on crafted netlink messages,
// descriptor-to-process mapping on a fixture tree, the difference of two readings, and a live
// loopback connection measured end to end.

#include "platform/linux/LinuxSocketStats.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::LinuxSocketStats;
using platform::ProcessNetBytes;
using platform::sockdiag::Holder;
using platform::sockdiag::Reply;
using platform::sockdiag::TcpSocketBytes;

// One datagram of a dump reply, built message by message.
class ReplyBuilder {
public:
    // A socket message; `infoLength` bytes of tcp_info (0: no INET_DIAG_INFO attribute). `type`:
    // the request's, as the kernel echoes it.
    ReplyBuilder& socket(uint64_t cookie, uint32_t inode, uint32_t uid, uint64_t in, uint64_t out,
                         size_t infoLength = sizeof(tcp_info), uint16_t type = SOCK_DIAG_BY_FAMILY) {
        inet_diag_msg msg{};
        msg.id.idiag_cookie[0] = static_cast<uint32_t>(cookie);
        msg.id.idiag_cookie[1] = static_cast<uint32_t>(cookie >> 32);
        msg.idiag_inode = inode;
        msg.idiag_uid = uid;
        tcp_info info{};
        info.tcpi_bytes_received = in;
        info.tcpi_bytes_acked = out;

        std::vector<std::byte> payload(NLMSG_ALIGN(sizeof msg));
        std::memcpy(payload.data(), &msg, sizeof msg);
        // Another attribute first, as the kernel sends several.
        appendAttribute(payload, INET_DIAG_SHUTDOWN, "\0", 1);
        if (infoLength) appendAttribute(payload, INET_DIAG_INFO, &info, infoLength);
        return message(type, payload);
    }
    ReplyBuilder& done() { return message(NLMSG_DONE, std::vector<std::byte>(4)); }
    ReplyBuilder& error() { return message(NLMSG_ERROR, std::vector<std::byte>(sizeof(nlmsgerr))); }
    // Raw bytes appended as they are (malformed input).
    ReplyBuilder& raw(std::vector<std::byte> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<std::byte>& bytes() const { return data_; }

    Reply parse(std::vector<TcpSocketBytes>& out) const {
        // A copy with the alignment a receive buffer has.
        std::vector<uint64_t> aligned((data_.size() + 7) / 8 + 1);
        std::memcpy(aligned.data(), data_.data(), data_.size());
        return platform::sockdiag::parseReply(reinterpret_cast<const std::byte*>(aligned.data()), data_.size(), out);
    }

private:
    static void appendAttribute(std::vector<std::byte>& to, uint16_t type, const void* value, size_t length) {
        nlattr attr{};
        attr.nla_type = type;
        attr.nla_len = static_cast<uint16_t>(NLA_HDRLEN + length);
        const size_t at = to.size();
        to.resize(at + NLA_ALIGN(attr.nla_len));
        std::memcpy(to.data() + at, &attr, sizeof attr);
        std::memcpy(to.data() + at + NLA_HDRLEN, value, length);
    }
    ReplyBuilder& message(uint16_t type, const std::vector<std::byte>& payload) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + payload.size());
        header.nlmsg_type = type;
        const size_t at = data_.size();
        data_.resize(at + NLMSG_ALIGN(header.nlmsg_len));
        std::memcpy(data_.data() + at, &header, sizeof header);
        std::memcpy(data_.data() + at + NLMSG_HDRLEN, payload.data(), payload.size());
        return *this;
    }
    std::vector<std::byte> data_;
};

TEST(SockDiagReply, SocketsUntilTheEnd) {
    ReplyBuilder reply;
    reply.socket(0x1'0000'0002, 5001, 1000, 300, 40)
        .socket(7, 0, 1000, 1, 1)                                       // no descriptor: inode 0
        .socket(8, 5003, 1000, 9, 9, offsetof(tcp_info, tcpi_bytes_acked))  // an old kernel's short tcp_info
        .socket(9, 5004, 1000, 9, 9, 0)                                // no tcp_info at all
        .socket(11, 5005, 1000, 6, 2, sizeof(tcp_info), TCPDIAG_GETSOCK)  // the older request's reply
        .socket(12, 5006, 1000, 6, 2, sizeof(tcp_info), RTM_NEWLINK);     // not a socket
    std::vector<TcpSocketBytes> out;
    EXPECT_EQ(reply.parse(out), Reply::more);
    EXPECT_EQ(out, (std::vector<TcpSocketBytes>{
                       {0x1'0000'0002, 5001, 1000, 300, 40}, {7, 0, 1000, 1, 1}, {11, 5005, 1000, 6, 2}}));

    out.clear();
    ReplyBuilder(reply).done().socket(10, 1, 1, 1, 1).parse(out);
    EXPECT_EQ(out.size(), 3u);  // nothing after the end
    EXPECT_EQ(ReplyBuilder(reply).done().parse(out), Reply::done);
    EXPECT_EQ(ReplyBuilder().error().parse(out), Reply::failed);
}

TEST(SockDiagReply, MalformedMessagesFailWithoutReadingPastTheEnd) {
    std::vector<TcpSocketBytes> out;
    ReplyBuilder whole;
    whole.socket(1, 2, 3, 4, 5);
    // Every cut of a message: a length that runs past the datagram fails; a cut header is left.
    for (size_t cut = 1; cut < whole.bytes().size(); ++cut) {
        ReplyBuilder part;
        part.raw({whole.bytes().begin(), whole.bytes().begin() + static_cast<std::ptrdiff_t>(cut)});
        const Reply r = part.parse(out);
        EXPECT_TRUE(r == Reply::failed || (cut < sizeof(nlmsghdr) && r == Reply::more)) << cut;
    }
    // A header whose length is below the header's own.
    nlmsghdr tiny{};
    tiny.nlmsg_len = 4;
    tiny.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    std::vector<std::byte> bytes(sizeof tiny);
    std::memcpy(bytes.data(), &tiny, sizeof tiny);
    EXPECT_EQ(ReplyBuilder().raw(bytes).parse(out), Reply::failed);
    EXPECT_TRUE(out.empty());
}

TEST(SockDiagHolders, DescriptorsOfAFixtureTree) {
    LinuxSocketStats stats(VANTORIX_FIXTURES "/nettop/sockets");
    const auto holders = stats.holders({5001, 5002, 7001, 9999});
    // 5001 is shared by 100 and 200: the lower PID holds it. 9999 is nobody's (or another user's).
    const std::unordered_map<uint64_t, Holder> expected{
        {5001, {100, "firefox"}}, {5002, {100, "firefox"}}, {7001, {300, "curl"}}};
    EXPECT_EQ(holders, expected);
    EXPECT_TRUE(stats.holders({}).empty());
    EXPECT_TRUE(LinuxSocketStats("/no/such/root").holders({5001}).empty());
}

// A socket found before is read at its descriptor first; once that descriptor holds another
// socket, the walk finds the socket again.
TEST(SockDiagHolders, ASocketIsLookedForWhereItWasFoundFirst) {
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const std::filesystem::path root = copy.path().toStdString();
    std::filesystem::copy(VANTORIX_FIXTURES "/nettop/sockets", root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    LinuxSocketStats stats(root);
    const std::unordered_map<uint64_t, Holder> curl{{7001, {300, "curl"}}};
    EXPECT_EQ(stats.holders({7001}), curl);

    // A lower PID now shares the socket: the walk would find it, the descriptor read does not.
    std::filesystem::create_directories(root / "proc/150/fd");
    std::filesystem::copy_file(root / "proc/300/stat", root / "proc/150/stat");
    std::filesystem::create_symlink("socket:[7001]", root / "proc/150/fd/4");
    EXPECT_EQ(stats.holders({7001}), curl);
    EXPECT_EQ(LinuxSocketStats(root).holders({7001}), (std::unordered_map<uint64_t, Holder>{{7001, {150, "curl"}}}));

    // The descriptor it was found at now holds another socket: the walk finds it again.
    std::filesystem::remove(root / "proc/300/fd/7");
    std::filesystem::create_symlink("socket:[7002]", root / "proc/300/fd/7");
    EXPECT_EQ(stats.holders({7001}), (std::unordered_map<uint64_t, Holder>{{7001, {150, "curl"}}}));
}

TEST(SockDiagDifference, BytesMovedDuringTheInterval) {
    const std::vector<TcpSocketBytes> before{
        {1, 5001, 0, 1000, 100}, {2, 5002, 0, 50, 50}, {3, 7001, 0, 500, 500}, {4, 8000, 0, 10, 10}};
    const std::vector<TcpSocketBytes> after{
        {1, 5001, 0, 1600, 150},  // +600 / +50
        {2, 5002, 0, 40, 70},     // in went backwards: 0; +20 out
        {5, 5005, 0, 300, 30},    // opened during the interval: all of it
        {3, 7001, 0, 500, 500},   // idle
        {6, 0, 0, 999, 999},      // no descriptor
        {7, 6000, 0, 999, 999},   // no holder
    };
    const std::unordered_map<uint64_t, Holder> holders{
        {5001, {100, "firefox"}}, {5002, {100, "firefox"}}, {5005, {100, "firefox"}}, {7001, {300, "curl"}}};
    EXPECT_EQ(platform::sockdiag::difference(before, after, holders),
              (std::vector<ProcessNetBytes>{{100, "firefox", 900, 100}, {300, "curl", 0, 0}}));
}

// A loopback connection inside this process moving `bytes` each way, over IPv4 or IPv6.
class Loopback {
public:
    explicit Loopback(int family = AF_INET) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto& addr = reinterpret_cast<sockaddr_in6&>(storage);
            addr.sin6_family = AF_INET6;
            addr.sin6_addr = in6addr_loopback;
            length = sizeof addr;
        } else {
            auto& addr = reinterpret_cast<sockaddr_in&>(storage);
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof addr;
        }
        auto* addr = reinterpret_cast<sockaddr*>(&storage);
        listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, addr, length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, addr, &length) != 0)
            return;
        client_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client_, addr, length) != 0) return;
        server_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Loopback() {
        for (int fd : {client_, server_, listener_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return server_ >= 0; }
    // The kernel's identity of the client's socket.
    uint64_t clientInode() const {
        struct stat st {};
        return ::fstat(client_, &st) == 0 ? st.st_ino : 0;
    }

    // Sends `bytes` from the client to the server and back, reading everything, and returns once
    // the sending ends have had every byte acknowledged (what the sent counters count).
    bool exchange(size_t bytes) {
        return pass(client_, server_, bytes) && pass(server_, client_, bytes) && acknowledged(client_) &&
               acknowledged(server_);
    }

private:
    // The acknowledgement of what was read may lag behind it (delayed ACK): look until none is left
    // outstanding, for a minute at most.
    static bool acknowledged(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int outstanding = 0;
        while (::ioctl(fd, SIOCOUTQ, &outstanding) == 0 && outstanding > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return outstanding == 0;
    }

    static bool pass(int from, int to, size_t bytes) {
        std::vector<char> data(bytes, 'x');
        std::thread writer([&] {
            size_t sent = 0;
            while (sent < bytes) {
                const ssize_t n = ::send(from, data.data() + sent, bytes - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
        });
        std::vector<char> buf(65536);
        size_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::recv(to, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        writer.join();
        return got == bytes;
    }

    int listener_ = -1, client_ = -1, server_ = -1;
};

TEST(LinuxSocketStatsLive, LoopbackTrafficOfThisProcess) {
    Loopback loop;
    ASSERT_TRUE(loop.ok());
    ASSERT_TRUE(loop.exchange(10'000));  // before the sample: not counted
    // An IPv6 connection comes from the same dump, where the machine has IPv6 loopback.
    Loopback loop6(AF_INET6);
    ASSERT_TRUE(!loop6.ok() || loop6.exchange(10'000));

    constexpr size_t kBytes = 200'000;
    const size_t total = loop6.ok() ? 2 * kBytes : kBytes;
    bool exchanged = false;
    LinuxSocketStats stats;
    std::chrono::milliseconds asked{};
    stats.setPause([&](std::chrono::milliseconds interval) {
        asked = interval;
        // Between the two readings.
        exchanged = loop.exchange(kBytes) && (!loop6.ok() || loop6.exchange(kBytes));
    });
    const auto sample = stats.sample(600ms);
    ASSERT_TRUE(exchanged);
    ASSERT_TRUE(sample) << "netlink socket diagnostics unavailable";
    EXPECT_EQ(asked, 600ms);
    EXPECT_GT(sample->seconds, 0);

    const auto self = std::find_if(sample->processes.begin(), sample->processes.end(),
                                   [](const ProcessNetBytes& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, sample->processes.end());
    // Both ends are ours: each direction counts once as received and once as sent.
    EXPECT_GE(self->bytesIn, 2 * total);
    EXPECT_LT(self->bytesIn, 2 * total + 4 * 10'000);
    EXPECT_GE(self->bytesOut, 2 * total);
    EXPECT_LT(self->bytesOut, 2 * total + 4 * 10'000);
    EXPECT_FALSE(self->name.isEmpty());
}

// The one dump of both families and the fallback of one dump per family see the same sockets.
TEST(LinuxSocketStatsLive, BothRequestsSeeTheSameSockets) {
    Loopback loop;
    Loopback loop6(AF_INET6);
    ASSERT_TRUE(loop.ok());
    const LinuxSocketStats stats;
    const auto one = stats.readSockets(LinuxSocketStats::Dump::bothFamilies);
    const auto each = stats.readSockets(LinuxSocketStats::Dump::perFamily);
    ASSERT_TRUE(one && each) << "netlink socket diagnostics unavailable";
    const auto inodes = [](const std::vector<TcpSocketBytes>& sockets) {
        std::set<uint64_t> out;
        for (const TcpSocketBytes& s : sockets) out.insert(s.inode);
        return out;
    };
    // Other sockets of the user may come and go between the two dumps; ours stay.
    for (const Loopback* l : {&loop, &loop6}) {
        if (!l->ok()) continue;
        EXPECT_TRUE(inodes(*one).contains(l->clientInode()));
        EXPECT_TRUE(inodes(*each).contains(l->clientInode()));
    }
}

// Where TCP was quiet through the last interval measured, the next sample first watches the
// segment counters: unchanged, it reads no socket and finds nothing, whatever the sockets did
// meanwhile (a fixture's counters here); changed, it measures the interval after. The root holds
// the counters and this process's descriptors.
TEST(LinuxSocketStatsLive, AQuietIntervalReadsNoSocket) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "proc/net");
    const auto counters = [&](int segments) {
        std::ofstream(root / "proc/net/snmp") << "Tcp: InSegs OutSegs\nTcp: " << segments << " 10\n";
    };
    counters(100);
    const std::string self = std::to_string(::getpid());
    std::filesystem::create_directory(root / "proc" / self);
    std::filesystem::copy_file("/proc/" + self + "/stat", root / "proc" / self / "stat");
    std::filesystem::create_directory_symlink("/proc/" + self + "/fd", root / "proc" / self / "fd");
    Loopback loop;
    ASSERT_TRUE(loop.ok());
    constexpr size_t kBytes = 50'000;
    const auto ours = [](const std::optional<platform::NetBytesSample>& sample) {
        const auto row = std::find_if(sample->processes.begin(), sample->processes.end(),
                                      [](const ProcessNetBytes& p) { return p.pid == ::getpid(); });
        return row == sample->processes.end() ? uint64_t{0} : row->bytesIn;
    };

    LinuxSocketStats stats(root);
    int pauses = 0;
    std::function<void()> duringPause;
    stats.setPause([&](std::chrono::milliseconds) {
        ++pauses;
        duringPause();
    });
    // The first sample measures; its counters stay: quiet.
    duringPause = [&] { ASSERT_TRUE(loop.exchange(kBytes)); };
    auto sample = stats.sample(10ms);
    ASSERT_TRUE(sample) << "netlink socket diagnostics unavailable";
    EXPECT_EQ(pauses, 1);
    EXPECT_GE(ours(sample), 2 * kBytes);

    pauses = 0;
    sample = stats.sample(10ms);
    ASSERT_TRUE(sample);
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(sample->processes.empty());

    // Segments move during the watched interval: the one after is measured.
    pauses = 0;
    duringPause = [&] {
        if (pauses == 1) {
            counters(150);
        } else {
            ASSERT_TRUE(loop.exchange(kBytes));
        }
    };
    sample = stats.sample(10ms);
    ASSERT_TRUE(sample);
    EXPECT_EQ(pauses, 2);
    EXPECT_GE(ours(sample), 2 * kBytes);
}

}  // namespace
