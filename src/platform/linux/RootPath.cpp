#include "platform/linux/RootPath.h"

namespace platform::procfs {

RootPath::RootPath(const std::filesystem::path& root) {
    const std::string& p = root.native();
    size_t n = p.size();
    while (n > 0 && p[n - 1] == '/') --n;
    prefix_.assign(p, 0, n);  // "/" (and "") leave an empty prefix: the live machine
}

// Out of line and built by append: GCC 12 at -O3 warns (-Wrestrict) on the inlined operator+.
std::string RootPath::operator()(std::string_view rel) const {
    std::string path;
    path.reserve(prefix_.size() + rel.size());
    path.append(prefix_);
    path.append(rel);
    return path;
}

}  // namespace platform::procfs
