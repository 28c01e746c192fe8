#pragma once
// Which apps draw the most power: the process-statistics tool's power column folded per app, the
// gate that decides when to sample it, the choice between the measured list and the CPU-based
// estimate, and the texts that present the result.

#include "localization/LocalizedText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One process line of the tool's output.
struct EnergyRow {
    int32_t pid = 0;      // > 0
    QString command;      // inner runs of blanks reduced to one space
    double power = 0;     // finite, >= 0, as printed
    bool operator==(const EnergyRow&) const = default;
};

// The measured energy use of one app.
struct AppEnergyUse {
    QString name;         // an app name or a cleaned process name
    double impact = 0;    // the summed power of the rows under this name

    const QString& id() const { return name; }
    bool operator==(const AppEnergyUse&) const = default;
};

// One entry of the CPU-based estimate.
struct EnergyConsumer {
    QString name;         // an app name or a cleaned process name
    double cpuPercent = 0;

    const QString& id() const { return name; }
    bool operator==(const EnergyConsumer&) const = default;
};

enum class EnergySource { measured, estimated };

struct EnergyChoice {
    QStringList names;
    EnergySource source = EnergySource::estimated;
    bool operator==(const EnergyChoice&) const = default;
};

namespace EnergyImpact {

inline constexpr double sampleInterval = 60.0;  // seconds
// Two samples one second apart, at most 40 processes each, ordered by power; pid, command, power.
inline const QStringList topArguments{
    QStringLiteral("-l"), QStringLiteral("2"), QStringLiteral("-s"), QStringLiteral("1"),
    QStringLiteral("-n"), QStringLiteral("40"), QStringLiteral("-o"), QStringLiteral("power"),
    QStringLiteral("-stats"), QStringLiteral("pid,command,power")};
// Matched whole and case-sensitive, only for rows the owner map does not name.
inline const QSet<QString> excludedCommands{QStringLiteral("kernel_task"), QStringLiteral("WindowServer"),
                                            QStringLiteral("top"), QStringLiteral("launchd")};

using OwnerNameForPID = std::function<std::optional<QString>(int32_t pid)>;

// The rows after the last header line; earlier sample blocks are ignored.
std::vector<EnergyRow> parseTop(const QString& text);

// Power summed per owner name (or cleaned command), totals below minImpact dropped, largest first,
// ties by name.
std::vector<AppEnergyUse> topApps(const std::vector<EnergyRow>& rows, const OwnerNameForPID& ownerNameForPID,
                                  int64_t limit, double minImpact = 1.0);

// Only on battery with the UI visible; then when never sampled, when the clock went back, or when
// `interval` seconds have passed.
bool shouldSample(bool onBattery, bool uiVisible, const std::optional<QDateTime>& lastSample,
                  const QDateTime& now, double interval = sampleInterval);

// The measured list when present and not empty, else the estimate.
EnergyChoice choose(const std::optional<std::vector<AppEnergyUse>>& measured,
                    const std::vector<EnergyConsumer>& estimated);

// Absent for an absent or blank name.
std::optional<LocalizedText> headlineText(const std::optional<QString>& topName, EnergySource source);
LocalizedText sourceNote(EnergySource source);

}  // namespace EnergyImpact

namespace EnergySampler {

inline constexpr int64_t defaultLimit = 3;

// Per-app energy from the process-statistics tool. Linux has no unprivileged per-process power
// figure, so this is always absent there and the CPU-based estimate applies.
std::optional<std::vector<AppEnergyUse>> sample(const QHash<int32_t, QString>& owners, int64_t limit = defaultLimit);

// What a sample makes of the tool's output: absent when no row parses; otherwise the ranking with
// owner names looked up in `owners` (no climb to parent processes).
std::optional<std::vector<AppEnergyUse>> resultFromOutput(const QString& output, const QHash<int32_t, QString>& owners,
                                                          int64_t limit = defaultLimit);

}  // namespace EnergySampler
