// Every /proc text parser on the same bytes: each must take any text without reading past it.
#include "platform/linux/ProcText.h"

#include <cstdint>
#include <string_view>

using namespace platform::procfs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The view points straight at the input, with no terminating null after it: a parser has to
    // stop at size, and one that looked for a null would run past the end.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parseCpuTicks(text);
    (void)countCpuLines(text);
    const MemInfo info = parseMemInfo(text);
    const auto zram = parseZramMemUsed(text);
    (void)pageCounts(info, zram.value_or(0), 4096);
    (void)pageCounts(info, zram.value_or(0), 1);
    const auto psi = parsePsi(text);
    // Stays empty when either figure is missing or the total is 0, so nothing divides by zero and
    // pressureLevel also runs without a ratio. 2000 available of 8000 total gives 0.25.
    std::optional<double> available;
    if (info.memTotal && info.memAvailable && *info.memTotal > 0)
        available = static_cast<double>(*info.memAvailable) / static_cast<double>(*info.memTotal);
    (void)pressureLevel(psi, available);
    (void)parseLoadAvg(text);
    (void)parseUptime(text);
    (void)osReleaseValue(text, "PRETTY_NAME");
    if (const auto stat = parseProcStat(text)) {
        (void)stat->name.size();
        (void)ticksToNanos(stat->utime + stat->stime, 100);
    }
    (void)parseProcStatus(text);
    (void)parseProcSchedstat(text);
    (void)parseReclaimCount(text);
    (void)parseProcIo(text);
    (void)parseNetDev(text);
    (void)parseTcpSegments(text);
    (void)parseHexFlags(text);
    (void)parseDiskStats(text);
    (void)executableFromLink(text);
    // A second view, so whatever the helpers below do to it, text still spans the whole input.
    std::string_view rest = text;
    (void)takeU64(rest);
    (void)takeDouble(rest);
    (void)trim(rest);
    return 0;
}
