/*
 * Moves lag events and their culprits between memory and JSON, and builds the texts and tallies
 * shown for them. Reading has two stages: fill() sorts JSON members into the plain structures of
 * EventFields, where a value of the wrong type or range is left absent, and event() and culprit()
 * then build the finished objects with defaults for what is absent. Only a value that is not an
 * object, or an unreadable time or kind, costs the whole event. Writing is stricter: an invalid
 * time or a single number that is not finite makes toJson give nothing. The names toJson writes
 * must therefore stay in step with the key tables used for reading.
 */
#include "lag/LagEvent.h"

#include "lag/EventFields.h"
#include "lag/JsonNumbers.h"
#include "lag/KeyNames.h"
#include "localization/ByteText.h"

#include <QJsonArray>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// The kind strings are part of the stored format: toJson writes them and event() looks them up.
// With a changed spelling, events already stored under the old one would be refused as having no
// readable kind.
const QString kCpuSpike = QStringLiteral("cpuSpike");
const QString kMemoryPressure = QStringLiteral("memoryPressure");
const QString kSwapJump = QStringLiteral("swapJump");
// Categories are not among the members toJson writes; category() works them out anew from kind,
// pressure and severity.
const QString kSlowdown = QStringLiteral("slowdown");
const QString kMemoryTight = QStringLiteral("memoryTight");

// QUuid reads the nil UUID and a failure alike; the nil one is still a UUID.
const QString kNilUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

std::optional<QUuid> readUuid(const QString& text) {
    // 36 characters is the hyphenated form without braces, as uuidText writes it. QUuid would also
    // parse the braced form of 38 characters, which is turned away here.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != kNilUuid) return std::nullopt;
    return id;
}

// Leaves the object untouched and answers false when the number is NaN or infinite. Callers then
// give up the whole object, so a record is never written with a number missing.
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
    // Reached only by a value outside the enumerators, such as a bad cast. With no default label
    // in the switch, a compiler can warn when a new kind is not handled.
    return kCpuSpike;
}

std::optional<LagEventKind> fromRawLagEventKind(const QString& raw) {
    // Searching through rawValue keeps both directions on one set of strings. The match is exact,
    // so "CpuSpike" finds nothing, and a kind left out of allLagEventKinds could be written but
    // not read back.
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

// --- culprits -------------------------------------------------------------------------------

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

namespace {

// Qt's reader holds one member per key, the last of the text.
EventFields::Value fieldValue(const QJsonValue& value) {
    if (const auto number = JsonNumbers::number(value)) return *number;
    if (value.isString()) return value.toString();
    if (value.isBool()) return value.toBool();
    // Null, arrays and objects end here. They match no type that set() asks for, so the field
    // becomes absent.
    return EventFields::Other{};
}

// Members that keyOf does not know are skipped, so extra members in a file do no harm. Names are
// turned into UTF-8 because the key tables hold bytes, and `name` must outlive the keyOf call,
// which gets only a pointer and a length.
template <typename Fields, typename KeyOf>
void fill(Fields& fields, const QJsonObject& object, KeyOf keyOf) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray name = it.key().toUtf8();
        if (const auto key = keyOf(name.constData(), static_cast<size_t>(name.size())))
            EventFields::set(fields, *key, fieldValue(it.value()));
    }
}

}  // namespace

// Only a value that is not an object is refused. An empty object still gives a culprit, made
// entirely of the defaults in EventFields::culprit.
std::optional<LagCulprit> LagCulprit::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    EventFields::Culprit fields;
    fill(fields, value.toObject(), EventFields::culpritKey);
    return EventFields::culprit(fields);
}

std::optional<QJsonObject> LagCulprit::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("rootPID"), rootPID);
    // int64_t may be `long`, which matches none of QJsonValue's constructors exactly and would
    // make the call ambiguous; qint64 picks one.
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

// All six fields take part, measurements included, so the same family with another CPU figure
// counts as a different value. Equality must not ignore a field hashed here, or equal culprits
// could get different hashes.
size_t qHash(const LagCulprit& culprit, size_t seed) noexcept {
    return qHashMulti(seed, culprit.name, culprit.rootPID, culprit.processCount, culprit.cpuPercent,
                      culprit.footprintBytes, culprit.isApp);
}

// --- events ---------------------------------------------------------------------------------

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

// For events that have no id yet: each call draws a new random one, so two calls with the same
// arguments give events with different ids. A stored id has to go through the constructor above.
LagEvent::LagEvent(QDateTime t, LagEventKind kind, int64_t severity, double cpuPercent, MemoryPressureLevel pressure,
                   double swapUsedGB, double swapDeltaGB, double durationSeconds, std::vector<LagCulprit> culprits,
                   std::optional<double> avgCPU)
    : LagEvent(QUuid::createUuid(), std::move(t), kind, severity, cpuPercent, pressure, swapUsedGB, swapDeltaGB,
               durationSeconds, std::move(culprits), avgCPU) {}

// Memory pressure is the one kind that can fall in either category. At warning level with severity
// 1 it is memoryTight; critical level with severity 1, or warning level with severity 2, makes it
// a slowdown.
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

// `error` may be null, and it is written only on failure, so a caller's earlier text survives a
// successful read.
std::optional<LagEvent> LagEvent::fromJson(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        if (error) *error = QStringLiteral("an event is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    EventFields::Event fields;
    fill(fields, object, EventFields::eventKey);
    // The array is handled apart because eventKey does not know its name and fill() passes over
    // it. When it is missing or not an array, the event is still read, with no culprits.
    const QJsonValue culprits = object.value(QStringLiteral("culprits"));
    if (culprits.isArray()) {
        const QJsonArray array = culprits.toArray();
        fields.culprits.reserve(static_cast<size_t>(array.size()));
        for (const QJsonValue& element : array) {
            // One element that is not an object empties the whole list, not just its own place:
            // two good culprits followed by a 5 give an event with none. The event itself is kept.
            if (!element.isObject()) {
                fields.culprits.clear();
                break;
            }
            // The new entry is filled in place. The reference stays valid because nothing is added
            // to the vector until fill() returns.
            fill(fields.culprits.emplace_back(), element.toObject(), EventFields::culpritKey);
        }
    }
    return EventFields::event(fields, error);
}

// All or nothing: the object is returned only after each part has been accepted, so a caller never
// gets half an event.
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
    // Left out when absent, and absent again after reading. The other numbers fall back to a
    // default instead, so this one alone tells "not measured" from 0.
    if (avgCPU && !put(object, QStringLiteral("avgCPU"), *avgCPU)) return std::nullopt;
    QJsonArray array;
    for (const LagCulprit& culprit : culprits) {
        const auto json = culprit.toJson();
        // A culprit that cannot be written takes the event with it, since dropping it would
        // quietly shorten the list.
        if (!json) return std::nullopt;
        array.append(*json);
    }
    object.insert(QStringLiteral("culprits"), array);
    return object;
}

QString LagEvent::headline() const { return headlineText().resolved(); }

// QUuid writes lower-case digits, so they are raised here. Code comparing ids as text must use
// this form; readUuid accepts either case.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// --- counts ---------------------------------------------------------------------------------

void LagEventCounts::add(const LagEvent& event) {
    // Counted by category, not by kind, so a critical memory pressure event adds to the slowdowns.
    // Each event raises exactly one counter.
    if (event.category() == LagEventCategory::memoryTight)
        ++memoryTight;
    else
        ++slowdowns;
}

// Each count is passed twice, once to choose the plural form and once as the number printed. Both
// parts are given even when a count is 0.
LocalizedText LagEventCounts::text() const {
    return LocalizedText::joined(
        {LocalizedText::plural(QStringLiteral("卡顿 %@ 次"), slowdowns, {LocalizedArg::integer(slowdowns)}),
         LocalizedText::plural(QStringLiteral("内存吃紧 %@ 次"), memoryTight, {LocalizedArg::integer(memoryTight)})},
        QStringLiteral(" · "));
}

// --- fields as read -------------------------------------------------------------------------

namespace EventFields {

namespace {

// A member added to toJson also needs an entry here and a case in set(), or reading would skip it.
// Upper and lower case matter.
constexpr KeyName<CulpritKey> culpritNames[]{
    {CulpritKey::name, "name"},
    {CulpritKey::rootPID, "rootPID"},
    {CulpritKey::processCount, "processCount"},
    {CulpritKey::cpuPercent, "cpuPercent"},
    {CulpritKey::footprintBytes, "footprintBytes"},
    {CulpritKey::isApp, "isApp"},
};

// "culprits" is not listed because its value is an array, which Value would hold only as Other.
constexpr KeyName<EventKey> eventNames[]{
    {EventKey::id, "id"},
    {EventKey::t, "t"},
    {EventKey::kind, "kind"},
    {EventKey::severity, "severity"},
    {EventKey::pressure, "pressure"},
    {EventKey::cpuPercent, "cpuPercent"},
    {EventKey::swapUsedGB, "swapUsedGB"},
    {EventKey::swapDeltaGB, "swapDeltaGB"},
    {EventKey::durationSeconds, "durationSeconds"},
    {EventKey::avgCPU, "avgCPU"},
};

// A number in quotes is text, not a number, and gives nothing. T has to be named by the caller
// because it cannot be deduced from `convert`, which must itself return an optional of T.
template <typename T, typename Convert>
std::optional<T> fromNumber(const Value& value, Convert convert) {
    const auto* number = std::get_if<JsonNumbers::Number>(&value);
    return number ? convert(*number) : std::nullopt;
}

std::optional<double> real(const Value& value) { return fromNumber<double>(value, JsonNumbers::toDouble); }

std::optional<int64_t> whole(const Value& value) {
    return fromNumber<int64_t>(value, [](const JsonNumbers::Number& n) { return n.whole; });
}

// No conversion between types takes place: neither 1 nor the text "true" passes for a bool.
template <typename T>
std::optional<T> exactly(const Value& value) {
    const auto* held = std::get_if<T>(&value);
    return held ? std::optional<T>(*held) : std::nullopt;
}

}  // namespace

// The view only borrows the bytes for the lookup, and they need no terminating zero, so `name` may
// point into a larger buffer.
std::optional<CulpritKey> culpritKey(const char* name, size_t length) { return findKey(culpritNames, std::string_view(name, length)); }

std::optional<EventKey> eventKey(const char* name, size_t length) { return findKey(eventNames, std::string_view(name, length)); }

bool isCulprits(const char* name, size_t length) { return std::string_view(name, length) == "culprits"; }

// Assigns even when the value is unreadable. If a key is set twice the later value wins, so a name
// of "a" followed by a name of 5 ends up absent.
void set(Culprit& fields, CulpritKey key, const Value& value) {
    switch (key) {
    case CulpritKey::name: fields.name = exactly<QString>(value); break;
    case CulpritKey::rootPID: fields.rootPID = fromNumber<int32_t>(value, JsonNumbers::toInt32); break;
    case CulpritKey::processCount: fields.processCount = whole(value); break;
    case CulpritKey::cpuPercent: fields.cpuPercent = real(value); break;
    case CulpritKey::footprintBytes: fields.footprintBytes = fromNumber<uint64_t>(value, JsonNumbers::toUInt64); break;
    case CulpritKey::isApp: fields.isApp = exactly<bool>(value); break;
    }
}

void set(Event& fields, EventKey key, const Value& value) {
    switch (key) {
    case EventKey::id: fields.id = exactly<QString>(value); break;
    // A number too large for a date is left absent here, and event() then refuses the event.
    case EventKey::t: fields.t = fromNumber<QDateTime>(value, JsonNumbers::toDate); break;
    case EventKey::kind: fields.kind = exactly<QString>(value); break;
    case EventKey::severity: fields.severity = whole(value); break;
    case EventKey::pressure: fields.pressure = whole(value); break;
    case EventKey::cpuPercent: fields.cpuPercent = real(value); break;
    case EventKey::swapUsedGB: fields.swapUsedGB = real(value); break;
    case EventKey::swapDeltaGB: fields.swapDeltaGB = real(value); break;
    case EventKey::durationSeconds: fields.durationSeconds = real(value); break;
    case EventKey::avgCPU: fields.avgCPU = real(value); break;
    }
}

// A missing process count becomes 1, since a culprit stands for at least one process; other
// missing numbers become 0. The name held is what canonicalLegacyName returns, not the raw text of
// the file.
LagCulprit culprit(const Culprit& fields) {
    return LagCulprit(ProcessFamilies::canonicalLegacyName(fields.name.value_or(QString())), fields.rootPID.value_or(0),
                      fields.processCount.value_or(1), fields.cpuPercent.value_or(0),
                      fields.footprintBytes.value_or(0), fields.isApp.value_or(false));
}

std::optional<LagEvent> event(const Event& fields, QString* error) {
    const auto fail = [error](const char* reason) -> std::optional<LagEvent> {
        if (error) *error = QString::fromUtf8(reason);
        return std::nullopt;
    };
    // Time and kind have no usable default, so these two are required. Time is tested first, so an
    // event lacking both is reported for "t".
    if (!fields.t) return fail("an event has no readable \"t\"");
    const auto kind = fields.kind ? fromRawLagEventKind(*fields.kind) : std::nullopt;
    if (!kind) return fail("an event has no readable \"kind\"");
    // An unknown level does not refuse the event; it becomes normal below. With severity
    // defaulting to 1, a memoryPressure event that stores neither falls in the memoryTight
    // category.
    const auto level = fields.pressure ? fromRawMemoryPressureLevel(*fields.pressure) : std::nullopt;
    std::vector<LagCulprit> culprits;
    culprits.reserve(fields.culprits.size());
    for (const Culprit& found : fields.culprits) culprits.push_back(culprit(found));
    // A missing or malformed id is replaced by a random one, so the event survives, but reading
    // the same text again gives it another id.
    const auto id = fields.id ? readUuid(*fields.id) : std::nullopt;
    return LagEvent(id ? *id : QUuid::createUuid(), *fields.t, *kind, fields.severity.value_or(1),
                    fields.cpuPercent.value_or(0), level.value_or(MemoryPressureLevel::normal),
                    fields.swapUsedGB.value_or(0), fields.swapDeltaGB.value_or(0), fields.durationSeconds.value_or(0),
                    std::move(culprits), fields.avgCPU);
}

}  // namespace EventFields
