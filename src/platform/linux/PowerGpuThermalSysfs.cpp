/*
 * Reads small sysfs attributes and directory listings, turning read failures into an absent value
 * or a shorter list. The number reader loads the file and leaves parsing to the routine that also
 * serves text already in hand; the numbered listing filters and reorders the plain one. No state
 * is kept between calls.
 */
#include "platform/linux/PowerGpuThermalSysfs.h"

#include "platform/linux/ProcText.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace platform::sysfs {

std::optional<std::string> text(const std::string& path) {
    const auto content = procfs::readFile(path);
    if (!content) return std::nullopt;
    const std::string_view trimmed = procfs::trim(*content);
    if (trimmed.empty()) return std::nullopt;
    // Copied because the view points into content, which ends with this call.
    return std::string(trimmed);
}

std::optional<int64_t> integerIn(std::string_view content) {
    const std::string_view value = procfs::trim(content);
    if (value.empty()) return std::nullopt;
    int64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    // Parsing must use up the whole value: "12abc" stops at the a, and 9223372036854775808
    // overflows.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return number;
}

std::optional<int64_t> integer(const std::string& path) {
    const auto content = procfs::readFile(path);
    if (!content) return std::nullopt;
    return integerIn(*content);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // An error midway ends the loop, keeping the names gathered so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> numberedEntries(const std::string& dir, std::string_view prefix) {
    std::vector<std::pair<uint64_t, std::string>> numbered;
    for (auto& name : entries(dir)) {
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        uint64_t n = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        const auto [ptr, ec] = std::from_chars(first, last, n);
        // "card0-DP-1" stops at the first dash and is dropped.
        if (ec != std::errc() || ptr != last) continue;
        numbered.emplace_back(n, std::move(name));
    }
    // Pairs compare by number first, so card2 precedes card10; the name settles ties such as card1
    // and card01.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    names.reserve(numbered.size());
    for (auto& entry : numbered) names.push_back(std::move(entry.second));
    return names;
}

}  // namespace platform::sysfs
