// The network tool's CSV and the process tool's power listing, parsed and folded per app.
#include "processes/EnergyImpact.h"
#include "processes/NettopParser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Pids divisible by 3 have an app and the others none. Pids 3 and 18 both give App3, so rows
    // of different processes can meet in one app.
    const auto appFor = [](int32_t pid) -> std::optional<QString> {
        if (pid % 3 == 0) return QStringLiteral("App") + QString::number(pid % 5);
        return std::nullopt;
    };
    const auto rows = NettopParser::parse(text);
    for (const auto& usage : NettopParser::topApps(rows, 1.0, 10, appFor)) (void)usage;
    for (const auto& row : EnergyImpact::parseTop(text)) {
        // A NaN power compares false with < 0, so the isfinite check is what catches it.
        if (row.pid <= 0 || !std::isfinite(row.power) || row.power < 0) std::abort();
    }
    (void)EnergyImpact::topApps(EnergyImpact::parseTop(text), appFor, 5);
    return 0;
}
