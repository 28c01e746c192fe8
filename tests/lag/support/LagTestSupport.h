#pragma once
// Shared set-up of the lag suites: a language of the test's own over the shipped tables, sample
// times relative to a fixed start, and a few families.

#include "lag/LagDetector.h"
#include "lag/LagSample.h"
#include "localization/AppLanguage.h"
#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "processes/ProcessFamilies.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <ostream>
#include <vector>

namespace lagtest {

// The shipped string tables, installed as L10n::shared() while alive.
class Language {
public:
    explicit Language(AppLanguage language);

private:
    std::unique_ptr<platform::DefaultsStore> defaults_;
    L10n engine_;
    L10n::ScopedShared scope_;
};

// 2026-03-01T09:05:00Z plus the seconds.
QDateTime at(double seconds);
LagSample sample(double seconds, double cpu, MemoryPressureLevel pressure = MemoryPressureLevel::normal,
                 double swapGB = 0, double memPercent = 50);

AppFamily family(const char* name, double cpu, uint64_t footprintBytes, bool isApp = true, int32_t pid = 100);

inline constexpr uint64_t kGiB = uint64_t{1} << 30;
inline constexpr uint64_t kMiB = uint64_t{1} << 20;

QString fixture(const QString& relative);

}  // namespace lagtest

// Readable failures: "cpuSpike(90, 12)" rather than the bytes of the record.
void PrintTo(const LagTrigger& trigger, std::ostream* out);
void PrintTo(const LagSample& sample, std::ostream* out);
