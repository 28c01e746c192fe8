/*
 * Converts minute and chart buckets to JSON and back. Writing goes straight from the members to an
 * object writer. Reading takes two steps: a pass over the JSON object fills a set of optional
 * fields, then a builder turns them into a bucket or nothing. Both bucket kinds share that field
 * set and the key table, so they differ on reading only in which fields their builder demands.
 */
#include "lag/TimelineBuckets.h"

#include "lag/BucketFields.h"
#include "lag/HistoryJson.h"
#include "lag/HistoryTime.h"
#include "lag/JsonNumbers.h"
#include "lag/KeyNames.h"


using namespace Qt::Literals::StringLiterals;

// The arguments go by position and four of them are doubles, so a swapped pair still compiles.
MinuteBucket::MinuteBucket(QDateTime start, double cpuAvg, double cpuMax, MemoryPressureLevel pressure,
                           double swapUsedGB, double memUsedPercent)
    : start(std::move(start)), cpuAvg(cpuAvg), cpuMax(cpuMax), pressure(pressure), swapUsedGB(swapUsedGB),
      memUsedPercent(memUsedPercent) {}

// No single write is checked here: a value that cannot be stored shows only in what finish()
// returns, so callers must test the result.
std::optional<QJsonObject> MinuteBucket::toJson() const {
    HistoryJson::ObjectWriter out;
    out.date("start"_L1, start);
    out.number("cpuAvg"_L1, cpuAvg);
    out.number("cpuMax"_L1, cpuMax);
    out.integer("pressure"_L1, rawValue(pressure));
    out.number("swapUsedGB"_L1, swapUsedGB);
    out.number("memUsedPercent"_L1, memUsedPercent);
    return out.finish();
}

namespace {

// Qt's reader: each key looked up by name.
BucketFields::Fields fieldsOf(const QJsonObject& object) {
    // Every field starts unset and stays so unless a usable value is found, which lets the
    // builders tell an absent key from a stored 0.
    BucketFields::Fields fields;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const auto key = BucketFields::keyOf(name.constData(), static_cast<size_t>(name.size()));
        // Skipping unknown keys lets a file with extra keys still load.
        if (!key) continue;
        if (BucketFields::isInteger(*key)) {
            // A value that does not read as an integer is not reported here; the field stays unset
            // and the builder then refuses the whole bucket.
            if (const auto value = JsonNumbers::readInt64(it.value())) BucketFields::setInteger(fields, *key, *value);
        } else if (const auto value = JsonNumbers::readDouble(it.value())) {
            BucketFields::setNumber(fields, *key, *value);
        }
    }
    return fields;
}

}  // namespace

std::optional<MinuteBucket> MinuteBucket::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    // The object of a chart bucket decodes here too, since it has all six keys of a minute; its
    // other three are read and ignored.
    return BucketFields::minute(fieldsOf(value.toObject()));
}

TimelineChartBucket::TimelineChartBucket(QDateTime start, QDateTime end, double cpuAvg, double cpuMax,
                                         MemoryPressureLevel pressure, double swapUsedGB, double memUsedPercent,
                                         int64_t sampleCount, double coveredSeconds)
    : start(std::move(start)), end(std::move(end)), cpuAvg(cpuAvg), cpuMax(cpuMax), pressure(pressure),
      swapUsedGB(swapUsedGB), memUsedPercent(memUsedPercent), sampleCount(sampleCount),
      coveredSeconds(coveredSeconds) {}

std::optional<QJsonObject> TimelineChartBucket::toJson() const {
    HistoryJson::ObjectWriter out;
    out.date("start"_L1, start);
    out.date("end"_L1, end);
    out.number("cpuAvg"_L1, cpuAvg);
    out.number("cpuMax"_L1, cpuMax);
    out.integer("pressure"_L1, rawValue(pressure));
    out.number("swapUsedGB"_L1, swapUsedGB);
    out.number("memUsedPercent"_L1, memUsedPercent);
    out.integer("sampleCount"_L1, sampleCount);
    out.number("coveredSeconds"_L1, coveredSeconds);
    return out.finish();
}

std::optional<TimelineChartBucket> TimelineChartBucket::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    return BucketFields::chart(fieldsOf(value.toObject()));
}

namespace BucketFields {

namespace {

// These names must match the literals in both toJson methods: a key renamed on one side only would
// be skipped on reading, and every bucket written with it refused.
constexpr KeyName<Key> keyNames[]{
    {Key::start, "start"},
    {Key::end, "end"},
    {Key::cpuAvg, "cpuAvg"},
    {Key::cpuMax, "cpuMax"},
    {Key::pressure, "pressure"},
    {Key::swapUsedGB, "swapUsedGB"},
    {Key::memUsedPercent, "memUsedPercent"},
    {Key::sampleCount, "sampleCount"},
    {Key::coveredSeconds, "coveredSeconds"},
};

// Null for the two integer keys, so setNumber leaves them alone.
std::optional<double>* numberField(Fields& fields, Key key) {
    switch (key) {
    case Key::start: return &fields.start;
    case Key::end: return &fields.end;
    case Key::cpuAvg: return &fields.cpuAvg;
    case Key::cpuMax: return &fields.cpuMax;
    case Key::swapUsedGB: return &fields.swapUsedGB;
    case Key::memUsedPercent: return &fields.memUsedPercent;
    case Key::coveredSeconds: return &fields.coveredSeconds;
    case Key::pressure:
    case Key::sampleCount: return nullptr;
    }
    return nullptr;
}

}  // namespace

// The name needs no terminating zero, as its length is passed along.
std::optional<Key> keyOf(const char* name, size_t length) {
    return findKey(keyNames, std::string_view(name, length));
}

// Must agree with setInteger and numberField: a key counted as an integer here but stored as a
// double there would never be set.
bool isInteger(Key key) { return key == Key::pressure || key == Key::sampleCount; }

void setNumber(Fields& fields, Key key, double value) {
    if (std::optional<double>* field = numberField(fields, key)) *field = value;
}

void setInteger(Fields& fields, Key key, int64_t value) {
    if (key == Key::pressure) fields.pressure = value;
    if (key == Key::sampleCount) fields.sampleCount = value;
}

std::optional<MinuteBucket> minute(const Fields& f) {
    const auto start = f.start ? HistoryTime::fromSeconds(*f.start) : std::nullopt;
    const auto pressure = f.pressure ? fromRawMemoryPressureLevel(*f.pressure) : std::nullopt;
    // Tests presence, not value: a cpuAvg of 0 passes, while a pressure of 3 has already become
    // nothing and fails.
    if (!start || !f.cpuAvg || !f.cpuMax || !pressure || !f.swapUsedGB || !f.memUsedPercent) return std::nullopt;
    return MinuteBucket(*start, *f.cpuAvg, *f.cpuMax, *pressure, *f.swapUsedGB, *f.memUsedPercent);
}

// A sampleCount of 0 is accepted, a negative one is not: averages 10 and 50 weighted 3 and -2
// would merge to (30 - 100) / 1 = -70.
std::optional<TimelineChartBucket> chart(const Fields& f) {
    const auto start = f.start ? HistoryTime::fromSeconds(*f.start) : std::nullopt;
    const auto end = f.end ? HistoryTime::fromSeconds(*f.end) : std::nullopt;
    const auto pressure = f.pressure ? fromRawMemoryPressureLevel(*f.pressure) : std::nullopt;
    if (!start || !end || !f.cpuAvg || !f.cpuMax || !pressure || !f.swapUsedGB || !f.memUsedPercent ||
        !f.sampleCount || !f.coveredSeconds)
        return std::nullopt;
    // A negative count would turn the weighted averages of every merge it enters upside down.
    if (*f.sampleCount < 0) return std::nullopt;
    return TimelineChartBucket(*start, *end, *f.cpuAvg, *f.cpuMax, *pressure, *f.swapUsedGB, *f.memUsedPercent,
                               *f.sampleCount, *f.coveredSeconds);
}

}  // namespace BucketFields
