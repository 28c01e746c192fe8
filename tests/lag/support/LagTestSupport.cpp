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

Language::Language(AppLanguage language)
    : defaults_(choosing(language)),
      engine_(*defaults_, [] { return QStringList{QStringLiteral("en-US")}; }, QStringLiteral(VANTORIX_RESOURCES)),
      scope_(engine_) {}

QDateTime at(double seconds) {
    static const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T09:05:00Z"), Qt::ISODate);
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
