#include "platform/WriteFailure.h"

#include "platform/OwnFiles.h"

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
        if (errno == EPERM) return WriteFailure::immutable;  // the folder, even for the superuser
        if (errno == EACCES) return WriteFailure::permission;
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

WriteCause explainWriteFailure(int error, const QString& file, const QString& folder, int64_t bytes) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return {WriteFailure::noSpace, {}};
    case EROFS: return {WriteFailure::readOnly, {}};
    default: break;
    }
    // A refusal is the file's own marks, else the folder's: its marks, or its owner and mode.
    if (error == 0 || error == EACCES || error == EPERM) {
        if (!file.isEmpty() && markedUnchangeable(file)) return {WriteFailure::immutable, accessObstacle(file, Access::write)};
        const QString folderObstacle = accessObstacle(folder, Access::write);
        if (markedUnchangeable(folder)) return {WriteFailure::immutable, QStringLiteral("its folder ") + folderObstacle.mid(3)};  // "it is marked …"
        const WriteFailure found = diagnoseWriteFailure(folder, bytes);
        if (found == WriteFailure::permission) return {found, folderObstacle};
        if (found != WriteFailure::other || error == 0) return {found, {}};
        return {found, qt_error_string(error)};
    }
    const WriteFailure found = diagnoseWriteFailure(folder, bytes);
    return {found, found == WriteFailure::other ? qt_error_string(error) : QString()};
}

}  // namespace platform
