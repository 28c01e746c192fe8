#include "platform/linux/RootPath.h"

namespace platform::procfs {

RootPath::RootPath(const std::filesystem::path& root) {
    const std::string& p = root.native();
    size_t n = p.size();
    while (n > 0 && p[n - 1] == '/') --n;
    prefix_.assign(p, 0, n);  // "/" (and "") leave an empty prefix: the live machine
}

}  // namespace platform::procfs
