#include "platform/linux/RootPath.h"

namespace platform::procfs {

RootPath::RootPath(const std::filesystem::path& root) {
    std::string p = root.lexically_normal().string();
    if (p.empty()) p = "/";
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    prefix_ = p == "/" ? std::string() : p;
}

}  // namespace platform::procfs
