#include "platform/QtRuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// As Qt names it: the user's name, or the number where the system knows no name.
QString userName() {
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QFile::decodeName(found->pw_name);
    return QString::number(::geteuid());
}

}  // namespace

QtRuntimeFolder::QtRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    path_ = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
    struct stat info {};
    existed_ = ::lstat(QFile::encodeName(path_).constData(), &info) == 0;
}

void QtRuntimeFolder::removeIfMadeForUs() const {
    if (path_.isEmpty() || existed_) return;
    struct stat info {};
    const QByteArray name = QFile::encodeName(path_);
    // Only our own folder; rmdir leaves one that holds anything.
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
        ::rmdir(name.constData());
}

}  // namespace platform
