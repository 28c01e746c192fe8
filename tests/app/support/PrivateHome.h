#pragma once
// The real program's environment in a home of the test's own: offscreen, its config, data, cache
// and runtime folders under `home`, the temporary folder too where given, and no session bus.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

inline QProcessEnvironment privateHomeEnvironment(const QTemporaryDir& home, const QString& runtime,
                                                  const QString& temporary = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime);
    if (!temporary.isEmpty()) env.insert("TMPDIR", temporary);
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    env.remove("VANTORIX_SHOW_WINDOW");
    return env;
}

// The runtime folder of a private home, private to the user as a session's is; empty where it could
// not be made.
inline QString privateRuntime(const QTemporaryDir& home) {
    const QString runtime = home.filePath("runtime");
    const bool made = QDir().mkpath(runtime) &&
                      QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return made ? runtime : QString();
}

// The suites of the app's test program share one QApplication.
inline void ensureQApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}
