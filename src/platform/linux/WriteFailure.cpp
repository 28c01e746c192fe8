#include "platform/WriteFailure.h"

#include <QFile>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// Room beyond the file itself: the block that holds the rest of it, and the folder's entry.
constexpr int64_t kSlackBytes = 8192;

}  // namespace

WriteFailure diagnoseWriteFailure(const QString& folder, int64_t bytes) {
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs fs {};
    const bool known = ::statvfs(path.constData(), &fs) == 0;
    if (known && (fs.f_flag & ST_RDONLY) != 0) return WriteFailure::readOnly;
    if (::access(path.constData(), W_OK) != 0) {
        if (errno == EROFS) return WriteFailure::readOnly;
        if (errno == EACCES || errno == EPERM) return WriteFailure::permission;
    }
    if (known) {
        // The superuser may also take the blocks kept back for it.
        const auto blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        const auto freeFiles = ::geteuid() == 0 ? fs.f_ffree : fs.f_favail;
        const long double room = static_cast<long double>(blocks) * static_cast<long double>(fs.f_frsize);
        const bool filesCounted = fs.f_files != 0;  // some file systems keep no count
        if (room < static_cast<long double>(bytes < 0 ? 0 : bytes) + kSlackBytes || (filesCounted && freeFiles == 0))
            return WriteFailure::noSpace;
    }
    return WriteFailure::other;
}

}  // namespace platform
