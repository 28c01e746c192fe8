#include "lag/LagEvent.h"

#include "lag/JsonNumbers.h"
#include "localization/ByteText.h"

#include <QJsonArray>
#include <cmath>
#include <utility>

namespace {

const QString kCpuSpike = QStringLiteral("cpuSpike");
const QString kMemoryPressure = QStringLiteral("memoryPressure");
const QString kSwapJump = QStringLiteral("swapJump");
const QString kSlowdown = QStringLiteral("slowdown");
const QString kMemoryTight = QStringLiteral("memoryTight");

// QUuid reads the nil UUID and a failure alike; the nil one is still a UUID.
const QString kNilUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

std::optional<QUuid> readUuid(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != kNilUuid) return std::nullopt;
    return id;
}

template <typename T>
T orDefault(const std::optional<T>& value, T fallback) {
    return value ? *value : fallback;
}

bool put(QJsonObject& object, const QString& key, double value) {
    const auto json = JsonNumbers::writeDouble(value);
    if (!json) return false;
    object.insert(key, *json);
    return true;
}

}  // namespace

QString rawValue(LagEventKind kind) {
    switch (kind) {
    case LagEventKind::cpuSpike: return kCpuSpike;
    case LagEventKind::memoryPressure: return kMemoryPressure;
    case LagEventKind::swapJump: return kSwapJump;
    }
    return kCpuSpike;
}

std::optional<LagEventKind> fromRawLagEventKind(const QString& raw) {
    for (const LagEventKind kind : allLagEventKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

QString rawValue(LagEventCategory category) {
    return category == LagEventCategory::slowdown ? kSlowdown : kMemoryTight;
}

std::optional<LagEventCategory> fromRawLagEventCategory(const QString& raw) {
    for (const LagEventCategory category : allLagEventCategories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

// MARK: culprits

LagCulprit::LagCulprit(QString name, int32_t rootPID, int64_t processCount, double cpuPercent,
                       uint64_t footprintBytes, bool isApp)
    : name(std::move(name)),
      rootPID(rootPID),
      processCount(processCount),
      cpuPercent(cpuPercent),
      footprintBytes(footprintBytes),
      isApp(isApp) {}

LagCulprit::LagCulprit(const AppFamily& family)
    : LagCulprit(family.name, family.rootPID, family.processCount, family.cpuPercent, family.footprintBytes,
                 family.isApp) {}

std::optional<LagCulprit> LagCulprit::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue isApp = object.value(QStringLiteral("isApp"));
    return LagCulprit(ProcessFamilies::canonicalLegacyName(name.isString() ? name.toString() : QString()),
                      orDefault(JsonNumbers::readInt32(object.value(QStringLiteral("rootPID"))), int32_t{0}),
                      orDefault(JsonNumbers::readInt64(object.value(QStringLiteral("processCount"))), int64_t{1}),
                      orDefault(JsonNumbers::readDouble(object.value(QStringLiteral("cpuPercent"))), 0.0),
                      orDefault(JsonNumbers::readUInt64(object.value(QStringLiteral("footprintBytes"))), uint64_t{0}),
                      isApp.isBool() && isApp.toBool());
}

std::optional<QJsonObject> LagCulprit::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("rootPID"), rootPID);
    object.insert(QStringLiteral("processCount"), static_cast<qint64>(processCount));
    if (!put(object, QStringLiteral("cpuPercent"), cpuPercent)) return std::nullopt;
    object.insert(QStringLiteral("footprintBytes"), JsonNumbers::writeUInt64(footprintBytes));
    object.insert(QStringLiteral("isApp"), isApp);
    return object;
}

LocalizedText LagCulprit::displayText() const { return ProcessFamilies::displayText(name); }

QString LagCulprit::displayName() const { return ProcessFamilies::displayName(name); }

LocalizedText LagCulprit::summaryText() const {
    std::vector<LocalizedText> parts{LocalizedText::key(
        QStringLiteral("%@ 共 %@"), {LocalizedArg::text(displayText()), LocalizedArg::bytes(footprintBytes)})};
    // Fixed, untranslated and locale-free, rounded as the headline's "%.0f" rounds (exact halves to
    // even); NaN fails the test and adds nothing.
    if (cpuPercent >= 1)
        parts.push_back(LocalizedText::verbatim(QStringLiteral(" · CPU ") + localization::fixedText(cpuPercent, 0) +
                                                QStringLiteral("%")));
    return LocalizedText::joined(std::move(parts), QString());
}

QString LagCulprit::summary() const { return summaryText().resolved(); }

size_t qHash(const LagCulprit& culprit, size_t seed) noexcept {
    return qHashMulti(seed, culprit.name, culprit.rootPID, culprit.processCount, culprit.cpuPercent,
                      culprit.footprintBytes, culprit.isApp);
}

// MARK: events

LagEvent::LagEvent(QUuid id, QDateTime t, LagEventKind kind, int64_t severity, double cpuPercent,
                   MemoryPressureLevel pressure, double swapUsedGB, double swapDeltaGB, double durationSeconds,
                   std::vector<LagCulprit> culprits, std::optional<double> avgCPU)
    : id(id),
      t(std::move(t)),
      kind(kind),
      severity(severity),
      cpuPercent(cpuPercent),
      pressure(pressure),
      swapUsedGB(swapUsedGB),
      swapDeltaGB(swapDeltaGB),
      durationSeconds(durationSeconds),
      culprits(std::move(culprits)),
      avgCPU(avgCPU) {}

LagEvent::LagEvent(QDateTime t, LagEventKind kind, int64_t severity, double cpuPercent, MemoryPressureLevel pressure,
                   double swapUsedGB, double swapDeltaGB, double durationSeconds, std::vector<LagCulprit> culprits,
                   std::optional<double> avgCPU)
    : LagEvent(QUuid::createUuid(), std::move(t), kind, severity, cpuPercent, pressure, swapUsedGB, swapDeltaGB,
               durationSeconds, std::move(culprits), avgCPU) {}

LagEventCategory LagEvent::category() const {
    switch (kind) {
    case LagEventKind::cpuSpike: return LagEventCategory::slowdown;
    case LagEventKind::swapJump: return LagEventCategory::memoryTight;
    case LagEventKind::memoryPressure:
        // Events read from files may carry only one of the two marks of a severe one.
        return pressure == MemoryPressureLevel::critical || severity >= 2 ? LagEventCategory::slowdown
                                                                          : LagEventCategory::memoryTight;
    }
    return LagEventCategory::slowdown;
}

std::optional<LagEvent> LagEvent::fromJson(const QJsonValue& value, QString* error) {
    const auto fail = [error](const char* reason) -> std::optional<LagEvent> {
        if (error) *error = QString::fromUtf8(reason);
        return std::nullopt;
    };
    if (!value.isObject()) return fail("an event is not a JSON object");
    const QJsonObject object = value.toObject();

    const auto t = JsonNumbers::readDate(object.value(QStringLiteral("t")));
    if (!t) return fail("an event has no readable \"t\"");
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    const auto kind = kindValue.isString() ? fromRawLagEventKind(kindValue.toString()) : std::nullopt;
    if (!kind) return fail("an event has no readable \"kind\"");

    const auto pressure = JsonNumbers::readInt64(object.value(QStringLiteral("pressure")));
    const auto level = pressure ? fromRawMemoryPressureLevel(*pressure) : std::nullopt;

    // The list is read as a whole: one element that is not an object drops them all.
    std::vector<LagCulprit> culprits;
    const QJsonValue culpritsValue = object.value(QStringLiteral("culprits"));
    if (culpritsValue.isArray()) {
        const QJsonArray array = culpritsValue.toArray();
        culprits.reserve(static_cast<size_t>(array.size()));
        for (const QJsonValue& element : array) {
            auto culprit = LagCulprit::fromJson(element);
            if (!culprit) {
                culprits.clear();
                break;
            }
            culprits.push_back(std::move(*culprit));
        }
    }

    const auto read = [&object](const char* key) {
        return orDefault(JsonNumbers::readDouble(object.value(QString::fromUtf8(key))), 0.0);
    };
    return LagEvent(orDefault(readUuid(object.value(QStringLiteral("id"))), QUuid::createUuid()), *t, *kind,
                    orDefault(JsonNumbers::readInt64(object.value(QStringLiteral("severity"))), int64_t{1}),
                    read("cpuPercent"), level.value_or(MemoryPressureLevel::normal), read("swapUsedGB"),
                    read("swapDeltaGB"), read("durationSeconds"), std::move(culprits),
                    JsonNumbers::readDouble(object.value(QStringLiteral("avgCPU"))));
}

std::optional<QJsonObject> LagEvent::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(id));
    const auto time = JsonNumbers::writeDate(t);
    if (!time) return std::nullopt;
    object.insert(QStringLiteral("t"), *time);
    object.insert(QStringLiteral("kind"), rawValue(kind));
    object.insert(QStringLiteral("severity"), static_cast<qint64>(severity));
    object.insert(QStringLiteral("pressure"), rawValue(pressure));
    if (!put(object, QStringLiteral("cpuPercent"), cpuPercent) ||
        !put(object, QStringLiteral("swapUsedGB"), swapUsedGB) ||
        !put(object, QStringLiteral("swapDeltaGB"), swapDeltaGB) ||
        !put(object, QStringLiteral("durationSeconds"), durationSeconds))
        return std::nullopt;
    if (avgCPU && !put(object, QStringLiteral("avgCPU"), *avgCPU)) return std::nullopt;
    QJsonArray array;
    for (const LagCulprit& culprit : culprits) {
        const auto json = culprit.toJson();
        if (!json) return std::nullopt;
        array.append(*json);
    }
    object.insert(QStringLiteral("culprits"), array);
    return object;
}

QString LagEvent::headline() const { return headlineText().resolved(); }

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// MARK: counts

void LagEventCounts::add(const LagEvent& event) {
    if (event.category() == LagEventCategory::memoryTight)
        ++memoryTight;
    else
        ++slowdowns;
}

LocalizedText LagEventCounts::text() const {
    return LocalizedText::joined(
        {LocalizedText::plural(QStringLiteral("卡顿 %@ 次"), slowdowns, {LocalizedArg::integer(slowdowns)}),
         LocalizedText::plural(QStringLiteral("内存吃紧 %@ 次"), memoryTight, {LocalizedArg::integer(memoryTight)})},
        QStringLiteral(" · "));
}
