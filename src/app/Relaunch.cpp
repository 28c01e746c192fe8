#include "app/Relaunch.h"

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <optional>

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
    const int error = platform::replaceWithNewRun(argv);
    std::fprintf(stderr, "Vantorix: could not start again: %s\n", std::strerror(error));
}

QStringList windowsToShow() {
    if (!qEnvironmentVariableIsSet(windowsVariable)) return {};
    const QString windows = qEnvironmentVariable(windowsVariable);
    qunsetenv(windowsVariable);
    return windows.split(u',', Qt::SkipEmptyParts);
}

}  // namespace Relaunch
