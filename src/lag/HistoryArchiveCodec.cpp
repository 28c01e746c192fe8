// Day keys, the summary of a day, and the JSON text of the archive's files.

#include "lag/DayFileReaders.h"
#include "lag/HistoryJson.h"
#include "lag/HistoryTime.h"
#include "lag/JsonNumbers.h"
#include "lag/TimelineHistoryArchive.h"

#include <QHash>
#include <QtEndian>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A date interval as the platform codes it: its start and its duration in seconds.
std::optional<QJsonObject> intervalJson(const DateInterval& interval) {
    HistoryJson::ObjectWriter out;
    out.date("start"_L1, interval.start);
    out.number("duration"_L1, interval.duration());
    return out.finish();
}

std::optional<QJsonArray> chartJson(const std::vector<TimelineChartBucket>& buckets) {
    return HistoryJson::encodeArray(buckets, [](const TimelineChartBucket& b) { return b.toJson(); });
}

// Hands a failed encoding on as nothing, so a caller never receives the text of a half-built
// object.
std::optional<QByteArray> compact(const std::optional<QJsonObject>& object) {
    if (!object) return std::nullopt;
    return QJsonDocument(*object).toJson(QJsonDocument::Compact);
}

// The document's top value, or undefined when the text is not JSON.
QJsonValue parse(const QByteArray& json) {
    // Invalid text and a document that is neither array nor object both end as undefined. That is
    // not an object either, so Manifest::fromJson refuses it with its first test.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
    if (document.isArray()) return document.array();
    if (document.isObject()) return document.object();
    return QJsonValue(QJsonValue::Undefined);
}

// Missing and null both mean "not there".
bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

}  // namespace

// Milliseconds since the Unix epoch do not depend on the time's zone, so two QDateTimes for the
// same instant get the same key.
QString TimelineHistoryArchive::key(const QDateTime& time) {
    return QString::number(HistoryTime::floorDiv(time.toMSecsSinceEpoch(), daySeconds * 1000));
}

// The way back from key. Only the spelling QString::number produces is accepted, so one day cannot
// go by two names: "7" and "-7" pass, while "", "07", "+7" and "-0" are refused.
std::optional<int64_t> TimelineHistoryArchive::dayNumber(const QString& key) {
    const qsizetype digitsFrom = key.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = key.size() - digitsFrom;
    // Seven digits reach past the last day already; more can only be out of range.
    if (digits < 1 || digits > 7) return std::nullopt;
    // Compared with '0' to '9' directly, which keeps out the digits of other scripts as well as
    // the spaces and the plus sign toLongLong would take.
    for (qsizetype i = digitsFrom; i < key.size(); ++i)
        if (key[i] < u'0' || key[i] > u'9') return std::nullopt;
    // No leading zeros, and no "-0".
    if (key[digitsFrom] == u'0' && (digits > 1 || digitsFrom == 1)) return std::nullopt;
    // At most seven digits are left by now, so the conversion cannot overflow and needs no success
    // flag.
    const int64_t number = key.toLongLong();
    if (number < firstDayNumber || number > lastDayNumber) return std::nullopt;
    return number;
}

// Does not fail for a number out of range: it gives the interval of the first or last day instead.
// Use dayNumber to find out whether a key is valid.
DateInterval TimelineHistoryArchive::dayInterval(int64_t dayNumber) {
    const int64_t day = std::clamp(dayNumber, firstDayNumber, lastDayNumber);
    const int64_t start = day * daySeconds * 1000;
    // The end is the very instant at which the next day starts, so neighbouring intervals touch
    // without a gap.
    return DateInterval(HistoryTime::fromMSecs(start), HistoryTime::fromMSecs(start + daySeconds * 1000));
}

TimelineChartBucket TimelineHistoryArchive::chartBucket(const MinuteBucket& minute) {
    return TimelineChartBucket(minute.start, minute.start.addSecs(60), minute.cpuAvg, minute.cpuMax, minute.pressure,
                               minute.swapUsedGB, minute.memUsedPercent, 1, 60);
}

// All three resolutions are aggregated from the same one-minute buckets, not from one another. The
// source is not set here; a caller that wants the size and checksum of the minutes file in the
// JSON has to fill it in.
TimelineHistoryArchive::Summary TimelineHistoryArchive::summary(const std::vector<MinuteBucket>& minutes) {
    std::vector<TimelineChartBucket> chart;
    chart.reserve(minutes.size());
    for (const MinuteBucket& minute : minutes) chart.push_back(chartBucket(minute));
    Summary result;
    // 900 seconds make a quarter of an hour.
    result.quarters = aggregate(chart, TimelineResolution::hour, std::nullopt, 900.0);
    result.hours = aggregate(chart, TimelineResolution::hour);
    result.days = aggregate(chart, TimelineResolution::day);
    result.coverage = coverage(minutes);
    return result;
}

// Leaves one bucket per start, in time order. Minutes 10:01 (A), 10:00, 10:01 (B) come out as
// 10:00, 10:01 (B), so newer data must stand later in the list to win.
std::vector<MinuteBucket> TimelineHistoryArchive::merged(const std::vector<MinuteBucket>& minutes) {
    std::vector<MinuteBucket> sorted = minutes;
    // Stable, so among equal starts the list order survives and the last one wins below.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MinuteBucket& a, const MinuteBucket& b) { return a.start < b.start; });
    std::vector<MinuteBucket> result;
    result.reserve(sorted.size());
    for (MinuteBucket& minute : sorted) {
        // Sorting has put equal starts side by side, so a look at the last result is enough to
        // find a duplicate.
        if (!result.empty() && result.back().start == minute.start)
            result.back() = std::move(minute);
        else
            result.push_back(std::move(minute));
    }
    return result;
}

// Events are the same when their ids are, whatever their times: two events at one instant both
// stay, and a later copy replaces an earlier one even if its time has changed.
std::vector<LagEvent> TimelineHistoryArchive::merged(std::vector<LagEvent> events) {
    // The last position of each id wins.
    QHash<QUuid, size_t> last;
    last.reserve(static_cast<qsizetype>(events.size()));
    // Inserting an id again overwrites its position. For ids a, b, a the table ends as a=2, b=1,
    // and the loop below keeps positions 1 and 2.
    for (size_t i = 0; i < events.size(); ++i) last.insert(events[i].id, i);
    std::vector<LagEvent> result;
    // As many ids as events means there is no duplicate, and the whole list can be moved over.
    if (static_cast<size_t>(last.size()) == events.size()) {
        result = std::move(events);
    } else {
        result.reserve(static_cast<size_t>(last.size()));
        for (size_t i = 0; i < events.size(); ++i)
            if (last.value(events[i].id) == i) result.push_back(std::move(events[i]));
    }
    // Lists joined from days in order are mostly sorted already.
    const auto earlier = [](const LagEvent& a, const LagEvent& b) { return a.t < b.t; };
    // The stable sort leaves events of equal time in list order.
    if (!std::is_sorted(result.begin(), result.end(), earlier)) std::stable_sort(result.begin(), result.end(), earlier);
    return result;
}

// A part that cannot be encoded fails the summary instead of being left out, since a missing list
// could pass for a day without data.
std::optional<QJsonObject> TimelineHistoryArchive::Summary::toJson() const {
    HistoryJson::ObjectWriter out;
    const auto put = [&out](QLatin1String key, const std::optional<QJsonArray>& array) {
        if (array)
            out.value(key, *array);
        else
            out.fail();
    };
    // Quarters are optional and their key is left out when they are not there. The other three
    // lists are written even when empty.
    if (quarters) put("quarters"_L1, chartJson(*quarters));
    put("hours"_L1, chartJson(hours));
    put("days"_L1, chartJson(days));
    put("coverage"_L1, HistoryJson::encodeArray(coverage, intervalJson));
    if (source) {
        out.integer("minutesBytes"_L1, source->bytes);
        out.value("minutesChecksum"_L1, source->checksum);
        if (!source->stamp.isEmpty()) out.value("minutesStamp"_L1, source->stamp);
    }
    return out.finish();
}

std::optional<QJsonObject> TimelineHistoryArchive::Manifest::toJson() const {
    HistoryJson::ObjectWriter out;
    out.integer("version"_L1, version);
    if (firstRecordedAt) out.date("firstRecordedAt"_L1, *firstRecordedAt);
    // No list and an empty list are different things: the first writes no key, the second an empty
    // array, and fromJson keeps them apart.
    if (partitions) {
        QJsonArray keys;
        for (const QString& key : *partitions) keys.append(key);
        out.value("partitions"_L1, keys);
    }
    return out.finish();
}

// Strict about the fields it knows: a missing version, or a date or list that is present but
// unreadable, refuses the whole manifest. Other keys are ignored, and the version is only read,
// not compared with a supported one.
std::optional<TimelineHistoryArchive::Manifest> TimelineHistoryArchive::Manifest::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    Manifest manifest;
    const auto version = JsonNumbers::readInt64(object.value("version"_L1));
    if (!version) return std::nullopt;
    manifest.version = *version;
    const QJsonValue first = object.value("firstRecordedAt"_L1);
    if (!absent(first)) {
        manifest.firstRecordedAt = HistoryJson::date(first);
        if (!manifest.firstRecordedAt) return std::nullopt;
    }
    const QJsonValue partitions = object.value("partitions"_L1);
    if (!absent(partitions)) {
        if (!partitions.isArray()) return std::nullopt;
        std::vector<QString> keys;
        for (const QJsonValue& key : partitions.toArray()) {
            // The strings are taken as they are; whether one is a day key is for dayNumber to
            // tell.
            if (!key.isString()) return std::nullopt;
            keys.push_back(key.toString());
        }
        manifest.partitions = std::move(keys);
    }
    return manifest;
}

// Writes the buckets in the order given. Sorting and dropping duplicates is the work of merged,
// which is not called here.
std::optional<QByteArray> TimelineHistoryArchive::encodeMinutes(const std::vector<MinuteBucket>& minutes) {
    const auto array = HistoryJson::encodeArray(minutes, [](const MinuteBucket& m) { return m.toJson(); });
    if (!array) return std::nullopt;
    return QJsonDocument(*array).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> TimelineHistoryArchive::encodeEvents(const std::vector<LagEvent>& events) {
    const auto array = HistoryJson::encodeArray(events, [](const LagEvent& e) { return e.toJson(); });
    if (!array) return std::nullopt;
    return QJsonDocument(*array).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> TimelineHistoryArchive::encodeSummary(const Summary& summary) {
    return compact(summary.toJson());
}

std::optional<QByteArray> TimelineHistoryArchive::encodeManifest(const Manifest& manifest) {
    return compact(manifest.toJson());
}

// Taken by value and moved on because the reader parses in place: a caller that moves its buffer
// in avoids a copy, one that keeps a share of it pays for one.
std::optional<std::vector<MinuteBucket>> TimelineHistoryArchive::decodeMinutes(QByteArray json) {
    return DayFileReaders::minutes(std::move(json));
}

// The bytes are only read here, as the text may have to go through eventsFromDocument after the
// streaming reader.
std::optional<std::vector<LagEvent>> TimelineHistoryArchive::decodeEvents(const QByteArray& json, int64_t* dropped) {
    return DayFileReaders::events(json, dropped);
}

std::optional<TimelineHistoryArchive::Summary> TimelineHistoryArchive::decodeSummary(QByteArray json) {
    return DayFileReaders::summary(std::move(json));
}

std::optional<TimelineHistoryArchive::Manifest> TimelineHistoryArchive::decodeManifest(const QByteArray& json) {
    return Manifest::fromJson(parse(json));
}

namespace {

// All three are odd, so multiplying by one modulo 2^64 is reversible and loses no bits.
constexpr uint64_t p1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t p2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t p3 = 0x165667B19E3779F9ULL;

// Valid for r from 1 to 63 only: with 0 the right shift would be by 64, which is undefined.
constexpr uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Each result is the start of the next step, so the order of the words counts as well as their
// values.
constexpr uint64_t mixWord(uint64_t hash, uint64_t value) {
    hash ^= rotl(value * p2, 31) * p1;
    return rotl(hash, 27) * p1 + p3;
}

}  // namespace

// A 64-bit multiply-rotate hash over little-endian words, the length folded in last; it is part of
// the summary files, so it must never change.
void TimelineHistoryArchive::Checksum::add(const char* data, size_t size) {
    // Pieces may be cut anywhere without changing the result. With 5 bytes and then 11, the first
    // call leaves 5 pending; the second takes 3 to complete that word and hashes the other 8
    // directly, the same two words as 16 bytes at once.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    // Finish a word begun by the previous piece.
    while (pendingBytes_ > 0 && pendingBytes_ < 8 && i < size) pending_[pendingBytes_++] = bytes[i++];
    if (pendingBytes_ == 8) {
        word(qFromLittleEndian<uint64_t>(pending_));
        pendingBytes_ = 0;
    }
    // In a local: the bytes may alias the members, which would then go through memory each word.
    uint64_t hash = hash_;
    // qFromLittleEndian reads from any alignment and gives the same word on machines of either
    // byte order.
    for (; i + 8 <= size; i += 8) hash = mixWord(hash, qFromLittleEndian<uint64_t>(bytes + i));
    // At most seven bytes are left, and if there are any, the pending buffer is empty: a word
    // still unfinished above means the piece was used up. So the loop below cannot overrun it.
    hash_ = hash;
    while (i < size) pending_[pendingBytes_++] = bytes[i++];
    size_ += size;
}

void TimelineHistoryArchive::Checksum::word(uint64_t value) { hash_ = mixWord(hash_, value); }

// Works on a copy of the state, so more bytes can be added after a call.
QString TimelineHistoryArchive::Checksum::finish() const {
    uint64_t hash = hash_;
    for (int i = 0; i < pendingBytes_; ++i) {
        hash ^= pending_[i] * p3;
        hash = rotl(hash, 11) * p1;
    }
    // The length sets apart contents that differ only in how many bytes they have.
    hash ^= size_ * p1;
    // Multiplication carries only towards the higher bits; these shifts bring the high bits back
    // down.
    hash ^= hash >> 33;
    hash *= p2;
    hash ^= hash >> 29;
    hash *= p3;
    hash ^= hash >> 32;
    // Padded with zeros to 16 hex digits, so 0x1f becomes "000000000000001f" and texts can be
    // compared directly.
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

// Gives what adding the same bytes in pieces gives, so a file read piecewise can be checked
// against a buffer in memory.
QString TimelineHistoryArchive::contentChecksum(const QByteArray& bytes) {
    Checksum checksum;
    checksum.add(bytes.constData(), static_cast<size_t>(bytes.size()));
    return checksum.finish();
}
