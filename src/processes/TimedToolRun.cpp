/*
 * Runs one child process to its end and decodes its output as strict UTF-8; a failed run and
 * undecodable output both give nullopt, so callers cannot tell them apart.
 */
#include "processes/TimedToolRun.h"

#include "platform/ChildProcess.h"

#include <QStringDecoder>

namespace TimedToolRun {

std::optional<QString> run(const QString& executable, const QStringList& arguments,
                           std::chrono::milliseconds deadline, platform::ChildProcessSteps* steps) {
    platform::ChildProcessOptions options;
    options.timeout = deadline;
    options.steps = steps;
    const platform::ChildProcessResult result = platform::runChildProcess(executable, arguments, options);
    if (!result.succeeded()) return std::nullopt;

    // Stateless makes a multi-byte character cut off at the end an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result.output);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace TimedToolRun
