#include "app/Relaunch.h"

#include <QByteArray>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace Relaunch {

namespace {
std::optional<QStringList> asked;
}  // namespace

void request(const QStringList& windows) { asked = windows; }

bool requested() { return asked.has_value(); }

void execIfRequested(char** argv) {
    if (!asked) return;
    // Set even when empty: the new start knows it is one.
    qputenv(windowsVariable, asked->join(u',').toUtf8());
    // The running binary, even where a newer one was installed over it meanwhile.
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "Vantorix: could not start again: %s\n", std::strerror(errno));
}

QStringList windowsToShow() {
    if (!qEnvironmentVariableIsSet(windowsVariable)) return {};
    const QString windows = qEnvironmentVariable(windowsVariable);
    qunsetenv(windowsVariable);
    return windows.split(u',', Qt::SkipEmptyParts);
}

}  // namespace Relaunch
