#pragma once
// Whether the file system of `folder` tells who holds a file open for writing (a read lease is
// refused while anyone does): where it cannot (leases switched off, a network file system), a
// write that an editor holding the file open makes only after the app's new file took its place
// cannot be seen, and the cases that play one are skipped.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

inline bool fileLeasesWork(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + "/.lease-probe");
    const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) return false;
    ::close(made);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const bool works = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (works) ::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (fd >= 0) ::close(fd);
    ::unlink(path.constData());
    return works;
}
