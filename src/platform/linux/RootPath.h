#pragma once
// The root directory a Linux source reads under: "/" for the live machine, a fixture tree in tests.

#include <filesystem>
#include <string>

namespace platform::procfs {

class RootPath {
public:
    explicit RootPath(const std::filesystem::path& root = "/");

    // root + rel, where rel starts with "/" ("/proc/stat").
    std::string operator()(std::string_view rel) const;
    // True when the root is the live machine's "/".
    bool isLive() const { return prefix_.empty(); }
    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;  // the root without a trailing "/"; empty for "/"
};

}  // namespace platform::procfs
