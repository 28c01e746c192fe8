/*
 * Builds the shared inputs of the lag tests and prints lag values in failure messages. A Language
 * object owns a chain of three parts, a memory store, an engine reading it and a scope, so a test
 * keeps it alive for as long as it needs the texts. Sample times are offsets from one fixed start,
 * which keeps results independent of the real clock.
 */
#include "lag/support/LagTestSupport.h"

#include <cmath>

namespace lagtest {

namespace {

std::unique_ptr<platform::DefaultsStore> choosing(AppLanguage language) {
    auto defaults = platform::makeMemoryDefaults();
    defaults->setValue(L10n::defaultsKey, rawValue(language));
    return defaults;
}

}  // namespace

// The members are built in declaration order, as each one refers to the one before; destruction
// runs backwards, so the scope ends before its engine and store go.
Language::Language(AppLanguage language)
    : defaults_(choosing(language)),
      engine_(*defaults_, [] { return QStringList{QStringLiteral("en-US")}; }, QStringLiteral(VANTORIX_RESOURCES)),
      scope_(engine_) {}

QDateTime at(double seconds) {
    static const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T09:05:00Z"), Qt::ISODate);
    // Rounds to the nearest millisecond, since truncation could lose one when the product lands
    // just below a whole number. Negative offsets give times before the start.
    return start.addMSecs(static_cast<qint64>(std::llround(seconds * 1000)));
}

LagSample sample(double seconds, double cpu, MemoryPressureLevel pressure, double swapGB, double memPercent) {
    return LagSample(at(seconds), cpu, pressure, swapGB, memPercent);
}

AppFamily family(const char* name, double cpu, uint64_t footprintBytes, bool isApp, int32_t pid) {
    return AppFamily{QString::fromUtf8(name), pid, 1, cpu, footprintBytes, isApp};
}

QString fixture(const QString& relative) { return QStringLiteral(VANTORIX_FIXTURES "/lag/") + relative; }

}  // namespace lagtest

void PrintTo(const LagTrigger& trigger, std::ostream* out) {
    if (const auto* spike = std::get_if<LagTrigger::CpuSpike>(&trigger.value))
        *out << "cpuSpike(" << spike->avgCPU << ", " << spike->seconds << ")";
    else if (const auto* rise = std::get_if<LagTrigger::MemoryPressure>(&trigger.value))
        *out << "memoryPressure(" << rawValue(rise->level) << ")";
    else
        *out << "swapJump(" << std::get<LagTrigger::SwapJump>(trigger.value).deltaGB << ")";
}

void PrintTo(const LagSample& sample, std::ostream* out) {
    *out << sample.t.toString(Qt::ISODateWithMs).toStdString() << " cpu " << sample.cpuPercent << " pressure "
         << rawValue(sample.pressure) << " swap " << sample.swapUsedGB << " mem " << sample.memUsedPercent;
}
