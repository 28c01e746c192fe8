/*
 * Decides from the command line and the environment what this start was asked to do. Where a
 * function has two overloads, the one with parameters decides and the other at most fetches this
 * process's values for it.
 */
#include "app/AppSwitches.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace AppSwitches {

bool showWindowRequested(const QStringList& arguments, const std::optional<QString>& variable) {
    if (arguments.contains(showWindowArgument)) return true;
    return variable && *variable == QLatin1String("1");
}

namespace {

std::optional<QString> environment(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

}  // namespace

bool showWindowRequested() {
    // Needs the application object: before it exists arguments() is empty, and only the variable
    // could ask.
    return showWindowRequested(QCoreApplication::arguments(), environment(showWindowVariable));
}

std::optional<int> testRefreshInterval(const std::optional<QString>& variable) {
    if (!variable) return std::nullopt;
    bool ok = false;
    const int ms = variable->toInt(&ok);
    // Out of bounds is refused, not clamped: "200" and "3000" pass, "199", "3001" and "1s" give
    // nothing.
    if (!ok || ms < testRefreshMinMs || ms > testRefreshMaxMs) return std::nullopt;
    return ms;
}

std::optional<int> testRefreshInterval() {
#if VANTORIX_TEST_HOOKS
    return testRefreshInterval(environment(testRefreshVariable));
#else
    return std::nullopt;
#endif
}

namespace {

// A hook's delay: whole milliseconds up to a minute.
std::optional<int> testDelay([[maybe_unused]] const char* name) {
#if VANTORIX_TEST_HOOKS
    bool ok = false;
    const std::optional<QString> variable = environment(name);
    // An absent variable leaves ok false, so it is refused below just as text is; "0" parses but
    // fails ms > 0.
    const int ms = variable ? variable->toInt(&ok) : 0;
    if (ok && ms > 0 && ms <= 60000) return ms;
#endif
    return std::nullopt;
}

}  // namespace

std::optional<int> testSweepDelay() { return testDelay(testSweepDelayVariable); }

std::optional<int> testReopenAfterMs() { return testDelay(testReopenVariable); }

}  // namespace AppSwitches
