#pragma once
// Reading sysfs class attributes, shared by the power-supply, DRM and thermal sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sysfs {

// The attribute's text without surrounding white space; absent when unreadable or empty (sysfs
// answers some reads with an I/O error while a device sleeps).
std::optional<std::string> text(const std::string& path);
// A whole decimal number, sign allowed; absent when unreadable or anything else.
std::optional<int64_t> integer(const std::string& path);
// The same of an attribute's text already read.
std::optional<int64_t> integerIn(std::string_view content);

// The names in `dir` that start with `prefix` followed only by digits ("card0", "hwmon12"), in
// numeric order. With an empty prefix: every name, in byte order. Empty when `dir` is unreadable.
std::vector<std::string> numberedEntries(const std::string& dir, std::string_view prefix);
std::vector<std::string> entries(const std::string& dir);

}  // namespace platform::sysfs
