#pragma once
// Runs a system tool under a kill deadline and hands back its output, the way both per-app tool
// samplers need it: no shell, standard error discarded, the child killed for good at the deadline.

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace platform {
class ChildProcessSteps;
}

namespace TimedToolRun {

// The tool's standard output; absent when it cannot start, exits with a status other than 0, is
// stopped at the deadline, or prints something that is not UTF-8. `steps`: the machine's own clock,
// waits and signals when null.
std::optional<QString> run(const QString& executable, const QStringList& arguments,
                           std::chrono::milliseconds deadline, platform::ChildProcessSteps* steps = nullptr);

}  // namespace TimedToolRun
