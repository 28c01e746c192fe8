#pragma once
// The fields of an event object and of its culprits as a JSON reader found them, and the one set of
// rules that turns them into records. Qt's reader serves single events and the older timeline
// file; the archive's events files go through a faster reader, and both must read every file alike.
//
// A reader walks an object's members in order and hands each known one to `set`: a later member
// with the same key replaces the earlier, whatever it holds, as Qt's reader keeps the last.

#include "lag/JsonNumbers.h"
#include "lag/LagEvent.h"

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace EventFields {

// A member's value as the rules look at it; anything else (null, an array, an object) is Other.
struct Other {};
using Value = std::variant<Other, JsonNumbers::Number, QString, bool>;

struct Culprit {
    std::optional<QString> name;
    std::optional<int32_t> rootPID;
    std::optional<int64_t> processCount;
    std::optional<double> cpuPercent;
    std::optional<uint64_t> footprintBytes;
    std::optional<bool> isApp;
};

struct Event {
    std::optional<QString> id;
    std::optional<QDateTime> t;
    std::optional<QString> kind;
    std::optional<int64_t> severity;
    std::optional<int64_t> pressure;
    std::optional<double> cpuPercent;
    std::optional<double> swapUsedGB;
    std::optional<double> swapDeltaGB;
    std::optional<double> durationSeconds;
    std::optional<double> avgCPU;
    // Read as a whole: empty unless "culprits" is an array of objects only.
    std::vector<Culprit> culprits;
};

enum class CulpritKey { name, rootPID, processCount, cpuPercent, footprintBytes, isApp };
// "culprits" is no EventKey: its array goes to Event::culprits.
enum class EventKey { id, t, kind, severity, pressure, cpuPercent, swapUsedGB, swapDeltaGB, durationSeconds, avgCPU };

// The key a member name (UTF-8) stands for, or nothing for one the records do not know.
std::optional<CulpritKey> culpritKey(const char* name, size_t length);
std::optional<EventKey> eventKey(const char* name, size_t length);
bool isCulprits(const char* name, size_t length);

void set(Culprit& fields, CulpritKey key, const Value& value);
void set(Event& fields, EventKey key, const Value& value);

// Never fails: every field has a default.
LagCulprit culprit(const Culprit& fields);
// Fails (with a reason in `error` when given) when "t" or "kind" cannot be read.
std::optional<LagEvent> event(const Event& fields, QString* error = nullptr);

}  // namespace EventFields
