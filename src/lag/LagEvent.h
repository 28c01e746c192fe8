#pragma once
// One detected slowdown and the app families blamed for it, with the JSON form the history files
// keep them in. Texts are told from the stored numbers each time they are shown, never stored.

#include "localization/LocalizedText.h"
#include "metrics/MemoryMetrics.h"
#include "processes/ProcessFamilies.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

// What fired. Stored as its raw value.
enum class LagEventKind { cpuSpike, memoryPressure, swapJump };

inline constexpr std::array<LagEventKind, 3> allLagEventKinds{LagEventKind::cpuSpike, LagEventKind::memoryPressure,
                                                              LagEventKind::swapJump};

// "cpuSpike", "memoryPressure", "swapJump".
QString rawValue(LagEventKind kind);
// Exact, case-sensitive; any other string is no kind.
std::optional<LagEventKind> fromRawLagEventKind(const QString& raw);

inline size_t qHash(LagEventKind kind, size_t seed = 0) noexcept { return qHash(rawValue(kind), seed); }

// What the user is shown an event as; derived, never stored.
enum class LagEventCategory { slowdown, memoryTight };

inline constexpr std::array<LagEventCategory, 2> allLagEventCategories{LagEventCategory::slowdown,
                                                                       LagEventCategory::memoryTight};

// "slowdown", "memoryTight".
QString rawValue(LagEventCategory category);
std::optional<LagEventCategory> fromRawLagEventCategory(const QString& raw);

// One app family blamed for an event.
struct LagCulprit {
    QString name;  // a family key: app name, cleaned process name, or one of ProcessFamilies' two keys
    int32_t rootPID = 0;
    int64_t processCount = 1;
    double cpuPercent = 0;
    uint64_t footprintBytes = 0;
    bool isApp = false;

    LagCulprit() = default;
    LagCulprit(QString name, int32_t rootPID, int64_t processCount, double cpuPercent, uint64_t footprintBytes,
               bool isApp);
    explicit LagCulprit(const AppFamily& family);

    // Never fails: every key has a default. Only a value that is not an object is no culprit. The
    // names older versions stored translated read back as their family keys.
    static std::optional<LagCulprit> fromJson(const QJsonValue& value);
    // Absent when cpuPercent is not finite: JSON cannot hold it.
    std::optional<QJsonObject> toJson() const;

    // The name as the user reads it: the two family keys translated, any other name as it is. A
    // name is never a format or markup: it is inserted as plain text.
    LocalizedText displayText() const;
    QString displayName() const;
    // "<name> 共 <bytes>" and, from 1 % CPU, " · CPU <n>%".
    LocalizedText summaryText() const;
    QString summary() const;

    bool operator==(const LagCulprit&) const = default;
};

size_t qHash(const LagCulprit& culprit, size_t seed = 0) noexcept;

template <>
struct std::hash<LagCulprit> {
    size_t operator()(const LagCulprit& culprit) const noexcept { return qHash(culprit); }
};
template <>
struct std::hash<LagEventKind> {
    size_t operator()(LagEventKind kind) const noexcept { return qHash(kind); }
};

// One detected slowdown.
struct LagEvent {
    QUuid id;
    QDateTime t;  // UTC
    LagEventKind kind = LagEventKind::cpuSpike;
    int64_t severity = 1;  // 1 normal, 2 severe
    double cpuPercent = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double swapUsedGB = 0;
    double swapDeltaGB = 0;
    double durationSeconds = 0;
    std::vector<LagCulprit> culprits;  // most to blame first
    std::optional<double> avgCPU;

    LagEvent() = default;
    LagEvent(QUuid id, QDateTime t, LagEventKind kind, int64_t severity, double cpuPercent, MemoryPressureLevel pressure,
             double swapUsedGB, double swapDeltaGB, double durationSeconds, std::vector<LagCulprit> culprits,
             std::optional<double> avgCPU = std::nullopt);
    // With a new random id.
    LagEvent(QDateTime t, LagEventKind kind, int64_t severity, double cpuPercent, MemoryPressureLevel pressure,
             double swapUsedGB, double swapDeltaGB, double durationSeconds, std::vector<LagCulprit> culprits,
             std::optional<double> avgCPU = std::nullopt);

    LagEventCategory category() const;

    // Fails (nullopt, with a reason in `error` when given) only when the value is not an object or
    // "t" or "kind" cannot be read; every other bad or missing field takes its default. An id that
    // is not a UUID gives a new random one. "t" is seconds since 1970 (UTC), with fraction.
    static std::optional<LagEvent> fromJson(const QJsonValue& value, QString* error = nullptr);
    // Absent when a number (the time included) cannot be written: JSON has no form for NaN or
    // infinity. "avgCPU" is written only when present; the id in upper case.
    std::optional<QJsonObject> toJson() const;

    // The event told as one line, in the language in effect when resolved (see LagNarrative).
    LocalizedText headlineText(const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;
    QString headline() const;

    bool operator==(const LagEvent&) const = default;
};

// The 36-character upper-case form that files and lists use.
QString uuidText(const QUuid& id);

// Events per category.
struct LagEventCounts {
    int64_t slowdowns = 0;
    int64_t memoryTight = 0;

    LagEventCounts() = default;
    LagEventCounts(int64_t slowdowns, int64_t memoryTight) : slowdowns(slowdowns), memoryTight(memoryTight) {}
    template <typename Events>
        requires requires(const Events& events) {
            { *std::begin(events) } -> std::convertible_to<const LagEvent&>;
        }
    explicit LagEventCounts(const Events& events) {
        for (const LagEvent& event : events) add(event);
    }

    void add(const LagEvent& event);
    int64_t total() const { return slowdowns + memoryTight; }
    // "卡顿 N 次 · 内存吃紧 M 次", both parts always, plural by count.
    LocalizedText text() const;

    bool operator==(const LagEventCounts&) const = default;
};
