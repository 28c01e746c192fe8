#pragma once
// Root ignores file modes, so a case about them runs twice where the tests run as root (as CI runs
// them): as root, and in a child process that gives root up for an unprivileged user (nobody)
// before it runs the case. Where the tests run unprivileged already, the case runs once, as that
// user. The child must be forked while the test program runs no other thread.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

struct TestUser {
    std::string name;  // "root", "nobody", or the user the tests run as
    bool privileged = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Whom a case about file modes runs as.
inline std::vector<TestUser> testUsers() {
    if (::geteuid() != 0) return {{"user", false, ::geteuid(), ::getegid()}};
    const passwd* nobody = ::getpwnam("nobody");
    return {{"root", true, 0, 0}, {"nobody", false, nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534}};
}

// Gives `path` and everything under it (links themselves) to `user`, so an unprivileged child can
// work there as the owner would.
inline void giveTo(const QString& path, const TestUser& user) {
    if (::geteuid() != 0 || user.uid == 0) return;
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), user.uid, user.gid), 0) << path.toStdString();
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), user.uid, user.gid), 0) << it.filePath().toStdString();
}

// Runs `body` as `user`: here for the user the tests run as, else in a child that has given up
// root. The child's failures are reported by the child and fail the case here.
inline void runAs(const TestUser& user, const std::function<void()>& body) {
    if (user.uid == ::geteuid()) {
        body();
        return;
    }
    // A lock another thread held at the fork (the allocator's, stdio's) would stay held in the child.
    const qsizetype threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    ASSERT_EQ(threads, 1) << "the case cannot fork a child as " << user.name << " while other threads run";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(3);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case failed as " << user.name << " (status " << status << "), see above";
}
