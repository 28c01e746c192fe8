// Netlink socket-diagnostics replies, as one datagram of a dump.
#include "platform/linux/LinuxSocketStats.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A receive buffer is aligned for netlink headers; a copy gives the datagram that alignment.
    std::vector<uint64_t> aligned(size / 8 + 1);
    if (size > 0) std::memcpy(aligned.data(), data, size);
    std::vector<platform::sockdiag::TcpSocketBytes> sockets;
    (void)platform::sockdiag::parseReply(reinterpret_cast<const std::byte*>(aligned.data()), size, sockets);
    std::unordered_map<uint64_t, platform::sockdiag::Holder> holders;
    for (const auto& s : sockets) holders.emplace(s.inode, platform::sockdiag::Holder{int32_t(s.inode % 7), QStringLiteral("p")});
    (void)platform::sockdiag::difference({}, sockets, holders);
    (void)platform::sockdiag::difference(sockets, sockets, holders);
    return 0;
}
