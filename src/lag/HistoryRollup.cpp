// The rollup file: a header (magic, format version, block, length and checksum of the rest), the
// culprit names once each, then the days. Little-endian throughout; every double is kept bit for
// bit, every time to the millisecond, as the day files give them.

#include "lag/HistoryRollup.h"

#include "lag/HistoryTime.h"

#include <QHash>
#include <QUuid>
#include <QtEndian>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace HistoryRollup {

namespace {

// Turns a block of days into one checksummed byte string and back, refusing the whole file rather
// than returning part of it. encode runs the put functions over each day, collecting culprit names
// on the way, then seals names and days behind a header; decode checks that header first and runs
// the matching get functions in the same order. Each put/get pair must agree field by field, since
// nothing in the bytes names a field. Writer and Reader both remember a failure once it happens,
// so callers may handle several values before they ask ok().
constexpr char magic[8] = {'V', 'X', 'R', 'O', 'L', 'L', 'U', 'P'};
constexpr uint32_t formatVersion = 1;
constexpr size_t checksumBytes = 16;
// 8 + 4 + 8 + 8 + 16 = 44 bytes; the body starts right after them.
constexpr size_t headerBytes = sizeof magic + 4 + 8 + 8 + checksumBytes;

// The usual step of a summary's lists: most buckets start where the one before ended and last one
// step, which the flags say instead of two times.
constexpr int64_t quarterMSecs = 900'000;
constexpr int64_t hourMSecs = 3'600'000;

// Flags let a bucket leave out what can be worked out again. An hour that follows the one before,
// with 60 samples covering 3600 s, takes 1 + 4 * 8 + 1 = 34 bytes; with nothing left out it would
// take 65.
enum BucketFlag : uint8_t {
    pressureBits = 0x03,
    startFollows = 0x04,  // starts where the bucket before ended (the first: at the day's start)
    oneStep = 0x08,       // ends one step after its start
    smallCount = 0x10,    // the sample count fits a byte
    coveredMinutes = 0x20,  // covers 60 s per sample, exactly
};

// These numbers go into the file, and pressureOf looks them up in allMemoryPressureLevels, so they
// must match the order of that array. Changing either alters what existing files mean.
int pressureIndex(MemoryPressureLevel level) {
    switch (level) {
    case MemoryPressureLevel::normal: return 0;
    case MemoryPressureLevel::warning: return 1;
    case MemoryPressureLevel::critical: return 2;
    }
    return 0;
}

// Two bits can also hold a number beyond the list, so a damaged value gives nothing instead of a
// wrong level.
std::optional<MemoryPressureLevel> pressureOf(int index) {
    if (index < 0 || index >= static_cast<int>(allMemoryPressureLevels.size())) return std::nullopt;
    return allMemoryPressureLevels[static_cast<size_t>(index)];
}

// The file keeps a kind as its position in allLagEventKinds. Reordering that list would change the
// kind of events already written unless formatVersion moves too. A kind not in the list is written
// as 0.
int kindIndex(LagEventKind kind) {
    for (size_t i = 0; i < allLagEventKinds.size(); ++i)
        if (allLagEventKinds[i] == kind) return static_cast<int>(i);
    return 0;
}

// Stricter than ==, which takes 0.0 and -0.0 for equal: a value is left out of the file only when
// working it out again gives the very same bits.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// A failure is remembered but does not stop the writing, so the bytes are of use only while ok()
// holds. encode asks once at the end.
class Writer {
public:
    template <typename T>
    void put(T value) {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_floating_point_v<T>) {
            // A float is widened to double first, so each floating-point value takes eight bytes.
            put(std::bit_cast<uint64_t>(static_cast<double>(value)));
        } else {
            const T little = qToLittleEndian(value);
            out_.append(reinterpret_cast<const char*>(&little), sizeof little);
        }
    }
    void bytes(const QByteArray& data) { out_.append(data); }
    // False once a value cannot be kept exactly.
    bool time(const QDateTime& time) {
        // Nothing is appended for a refused time, which shifts whatever follows; the cleared ok_
        // is what keeps such bytes from being used.
        if (!HistoryTime::isSane(time)) return ok_ = false;
        put<int64_t>(time.toMSecsSinceEpoch());
        return true;
    }
    void number(double value) {
        if (!std::isfinite(value)) ok_ = false;
        put(value);
    }
    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    QByteArray& data() { return out_; }

private:
    QByteArray out_;
    bool ok_ = true;
};

// Walks a buffer it does not own, which must outlive it. After the first failed read the position
// stays put and every later take fails too, even one that would fit.
class Reader {
public:
    Reader(const char* data, size_t size) : at_(data), end_(data + size) {}

    template <typename T>
    T get() {
        static_assert(std::is_arithmetic_v<T>);
        if constexpr (std::is_floating_point_v<T>) {
            return std::bit_cast<double>(get<uint64_t>());
        } else {
            // A failed read gives zero, which often looks like a valid value. Callers have to
            // consult ok(), or a later checked read, before they rely on it.
            T value{};
            if (!take(sizeof value)) return value;
            // take has already moved past the value, hence the step back. The copy is needed
            // because fields are packed and may lie at any alignment.
            std::memcpy(&value, at_ - sizeof value, sizeof value);
            return qFromLittleEndian(value);
        }
    }
    const char* take(size_t size) {
        // Compares with the bytes left instead of computing at_ + size, which could point past the
        // buffer for a damaged size.
        if (!ok_ || static_cast<size_t>(end_ - at_) < size) {
            ok_ = false;
            return nullptr;
        }
        at_ += size;
        return at_ - size;
    }
    std::optional<QDateTime> time() {
        const QDateTime time = HistoryTime::fromMSecs(get<int64_t>());
        // ok_ is tested as well because a failed get gives 0, which is a time like any other.
        if (!ok_ || !HistoryTime::isSane(time)) return fail<QDateTime>();
        return time;
    }
    std::optional<double> number() {
        const double value = get<double>();
        if (!ok_ || !std::isfinite(value)) return fail<double>();
        return value;
    }
    // A count of elements each at least `minBytes` long: never more than the rest could hold, so a
    // damaged count cannot ask for memory the file does not back.
    std::optional<size_t> count(size_t minBytes) {
        const uint32_t n = get<uint32_t>();
        // Dividing the rest avoids the overflow that n * minBytes could meet. With 100 bytes left
        // and elements of at least 34, a count of 2 passes and 3 fails.
        if (!ok_ || n > static_cast<size_t>(end_ - at_) / minBytes) return fail<size_t>();
        return n;
    }
    template <typename T>
    std::optional<T> fail() {
        ok_ = false;
        return std::nullopt;
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == end_; }

private:
    const char* at_;
    const char* end_;
    bool ok_ = true;
};

// ---- stamps ----

void putStamp(Writer& out, const FileStamp& stamp) {
    out.put<uint8_t>(static_cast<uint8_t>(stamp.kind));
    out.put<uint64_t>(stamp.inode);
    for (int64_t field : {stamp.size, stamp.modifiedSeconds, stamp.modifiedNanoseconds, stamp.changedSeconds,
                          stamp.changedNanoseconds})
        out.put<int64_t>(field);
}

std::optional<FileStamp> getStamp(Reader& in) {
    FileStamp stamp;
    const auto kind = in.get<uint8_t>();
    // Relies on `other` being the last kind: one added after it would be written by putStamp but
    // refused here.
    if (kind > static_cast<uint8_t>(FileStamp::Kind::other)) return in.fail<FileStamp>();
    stamp.kind = static_cast<FileStamp::Kind>(kind);
    stamp.inode = in.get<uint64_t>();
    for (int64_t* field : {&stamp.size, &stamp.modifiedSeconds, &stamp.modifiedNanoseconds, &stamp.changedSeconds,
                           &stamp.changedNanoseconds})
        *field = in.get<int64_t>();
    if (!in.ok()) return std::nullopt;
    return stamp;
}

// ---- chart buckets ----

bool saneMSecs(int64_t msecs) { return HistoryTime::isSane(static_cast<double>(msecs) / 1000.0); }

// getPoints must be given the same dayStart and step, as the times left out are rebuilt from them.
// Hours at 0-1 and 3-4 show how: the first stores no time, the second stores only its start,
// because 3 differs from the previous end 1 while its length is still one step.
void putPoints(Writer& out, const std::vector<ChartPoint>& points, int64_t dayStart, int64_t step) {
    out.put<uint32_t>(static_cast<uint32_t>(points.size()));
    int64_t previousEnd = dayStart;
    for (const ChartPoint& point : points) {
        // Leaves the list half written, with a count that no longer fits; encode then discards
        // everything.
        if (!saneMSecs(point.start) || !saneMSecs(point.end) || point.sampleCount < 0) return out.fail();
        uint8_t flags = static_cast<uint8_t>(pressureIndex(point.pressure));
        if (point.start == previousEnd) flags |= startFollows;
        if (point.end - point.start == step) flags |= oneStep;
        if (point.sampleCount <= 255) flags |= smallCount;
        // 60 samples with exactly 3600.0 s set the flag; 3599.5 s does not and is stored in full.
        if (sameBits(point.coveredSeconds, static_cast<double>(point.sampleCount) * 60)) flags |= coveredMinutes;
        out.put<uint8_t>(flags);
        if (!(flags & startFollows)) out.put<int64_t>(point.start);
        if (!(flags & oneStep)) out.put<int64_t>(point.end);
        for (double value : {point.cpuAvg, point.cpuMax, point.swapUsedGB, point.memUsedPercent}) out.number(value);
        if (flags & smallCount)
            out.put<uint8_t>(static_cast<uint8_t>(point.sampleCount));
        else
            out.put<int64_t>(point.sampleCount);
        if (!(flags & coveredMinutes)) out.number(point.coveredSeconds);
        // Moves on even after a gap, so the next bucket is compared with this one's end and not
        // with a multiple of the step.
        previousEnd = point.end;
    }
}

std::optional<std::vector<ChartPoint>> getPoints(Reader& in, int64_t dayStart, int64_t step) {
    // The shortest bucket: flags, four doubles and a one-byte sample count, with all else left to
    // the flags.
    const auto count = in.count(1 + 4 * 8 + 1);
    if (!count) return std::nullopt;
    std::vector<ChartPoint> points(*count);
    int64_t previousEnd = dayStart;
    for (ChartPoint& point : points) {
        const auto flags = in.get<uint8_t>();
        const auto pressure = pressureOf(flags & pressureBits);
        // 0x3F is all the known flags together; a bit above them means bytes this reader cannot
        // interpret.
        if (!pressure || (flags & ~0x3F) != 0) return in.fail<std::vector<ChartPoint>>();
        point.pressure = *pressure;
        // The start has to be settled before the end, which may be derived from it, and both reads
        // must keep the order of putPoints.
        point.start = flags & startFollows ? previousEnd : in.get<int64_t>();
        point.end = flags & oneStep ? point.start + step : in.get<int64_t>();
        for (double* field : {&point.cpuAvg, &point.cpuMax, &point.swapUsedGB, &point.memUsedPercent}) {
            const auto value = in.number();
            if (!value) return std::nullopt;
            *field = *value;
        }
        point.sampleCount = flags & smallCount ? in.get<uint8_t>() : in.get<int64_t>();
        // Uses the sample count read just above, by the same multiplication putPoints compared
        // against, so the result has identical bits.
        const auto covered =
            flags & coveredMinutes ? std::optional(static_cast<double>(point.sampleCount) * 60) : in.number();
        // One check for all the unguarded reads of this bucket, and for times that were derived
        // instead of read.
        if (!in.ok() || !covered || point.sampleCount < 0 || !saneMSecs(point.start) || !saneMSecs(point.end))
            return in.fail<std::vector<ChartPoint>>();
        point.coveredSeconds = *covered;
        previousEnd = point.end;
    }
    return points;
}

// ---- coverage ----

void putCoverage(Writer& out, const std::vector<DateInterval>& coverage) {
    out.put<uint32_t>(static_cast<uint32_t>(coverage.size()));
    for (const DateInterval& interval : coverage) {
        out.time(interval.start);
        out.time(interval.end);
    }
}

std::optional<std::vector<DateInterval>> getCoverage(Reader& in) {
    // Two times of 8 bytes each.
    const auto count = in.count(16);
    if (!count) return std::nullopt;
    std::vector<DateInterval> coverage;
    coverage.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
        const auto start = in.time();
        const auto end = in.time();
        // An interval of no length passes; one that ends before it starts fails the whole file.
        if (!start || !end || *end < *start) return in.fail<std::vector<DateInterval>>();
        coverage.emplace_back(*start, *end);
    }
    return coverage;
}

// ---- events ----

constexpr uint8_t hasAvgCPU = 0x01;
constexpr uint8_t culpritIsApp = 0x01;

// Numbers names by first appearance: for culprits A, B, A, index gives 0, 1, 0 and write lists A,
// B. A number is simply the position in names_, so entries must not be removed or reordered once
// index has handed them out.
class Names {
public:
    uint32_t index(const QString& name) {
        const auto it = indices_.constFind(name);
        if (it != indices_.constEnd()) return *it;
        const auto index = static_cast<uint32_t>(names_.size());
        indices_.insert(name, index);
        names_.push_back(name);
        return index;
    }
    void write(Writer& out) const {
        out.put<uint32_t>(static_cast<uint32_t>(names_.size()));
        for (const QString& name : names_) {
            out.put<uint32_t>(static_cast<uint32_t>(name.size()));
            // Written as raw UTF-16 units, so even an unpaired surrogate comes back unchanged,
            // which a trip through UTF-8 would not ensure.
            for (QChar unit : name) out.put<uint16_t>(unit.unicode());
        }
    }

private:
    QHash<QString, uint32_t> indices_;
    std::vector<QString> names_;
};

// Names read once: every culprit of that name shares the one string.
std::optional<std::vector<QString>> getNames(Reader& in) {
    // An empty name still takes its 4-byte length, the least a name can need.
    const auto count = in.count(4);
    if (!count) return std::nullopt;
    std::vector<QString> names;
    names.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
        const auto length = in.count(2);
        if (!length) return std::nullopt;
        // The contents are undefined until the loop below fills every unit. count has already made
        // sure that two bytes per unit are there.
        QString name(static_cast<qsizetype>(*length), Qt::Uninitialized);
        for (qsizetype u = 0; u < name.size(); ++u) name[u] = QChar(in.get<uint16_t>());
        names.push_back(std::move(name));
    }
    if (!in.ok()) return std::nullopt;
    return names;
}

// Also fills `names` as it meets culprits, so the name table is complete only after the last day's
// events have been put.
void putEvents(Writer& out, Names& names, const std::vector<LagEvent>& events) {
    out.put<uint32_t>(static_cast<uint32_t>(events.size()));
    for (const LagEvent& event : events) {
        out.bytes(event.id.toRfc4122());
        out.time(event.t);
        out.put<uint8_t>(static_cast<uint8_t>(kindIndex(event.kind)));
        out.put<uint8_t>(static_cast<uint8_t>(pressureIndex(event.pressure)));
        // Tells an absent average from an average of 0; the number itself follows the other four
        // only when the flag is set.
        out.put<uint8_t>(event.avgCPU ? hasAvgCPU : 0);
        out.put<int64_t>(event.severity);
        for (double value : {event.cpuPercent, event.swapUsedGB, event.swapDeltaGB, event.durationSeconds})
            out.number(value);
        if (event.avgCPU) out.number(*event.avgCPU);
        out.put<uint32_t>(static_cast<uint32_t>(event.culprits.size()));
        for (const LagCulprit& culprit : event.culprits) {
            out.put<uint32_t>(names.index(culprit.name));
            out.put<int32_t>(culprit.rootPID);
            out.put<int64_t>(culprit.processCount);
            out.number(culprit.cpuPercent);
            out.put<uint64_t>(culprit.footprintBytes);
            out.put<uint8_t>(culprit.isApp ? culpritIsApp : 0);
        }
    }
}

std::optional<std::vector<LagEvent>> getEvents(Reader& in, const std::vector<QString>& names) {
    // The least an event can take, 71 bytes: the optional average is left out and the culprit list
    // counts as just its length. A culprit takes 33 bytes. Both must follow putEvents, as a figure
    // set too high would refuse good files.
    constexpr size_t eventBytes = 16 + 8 + 3 + 8 + 4 * 8 + 4;
    constexpr size_t culpritBytes = 4 + 4 + 8 + 8 + 8 + 1;
    const auto count = in.count(eventBytes);
    if (!count) return std::nullopt;
    std::vector<LagEvent> events;
    events.reserve(*count);
    for (size_t i = 0; i < *count; ++i) {
        LagEvent event;
        // Points into the input, and is null when fewer than 16 bytes are left, so it is checked
        // before the id is built from it.
        const char* id = in.take(16);
        const auto t = in.time();
        if (!id || !t) return std::nullopt;
        event.id = QUuid::fromRfc4122(QByteArrayView(id, 16));
        event.t = *t;
        const auto kind = in.get<uint8_t>();
        const auto pressure = pressureOf(in.get<uint8_t>());
        const auto flags = in.get<uint8_t>();
        // Zeros from a failed read pass this test, but the number() calls that follow then fail,
        // so no such event gets through.
        if (kind >= allLagEventKinds.size() || !pressure || (flags & ~hasAvgCPU) != 0)
            return in.fail<std::vector<LagEvent>>();
        event.kind = allLagEventKinds[kind];
        event.pressure = *pressure;
        event.severity = in.get<int64_t>();
        for (double* field : {&event.cpuPercent, &event.swapUsedGB, &event.swapDeltaGB, &event.durationSeconds}) {
            const auto value = in.number();
            if (!value) return std::nullopt;
            *field = *value;
        }
        if (flags & hasAvgCPU) {
            // number() returns nothing on failure, which would otherwise look like an event
            // without an average.
            event.avgCPU = in.number();
            if (!event.avgCPU) return std::nullopt;
        }
        const auto culprits = in.count(culpritBytes);
        if (!culprits) return std::nullopt;
        event.culprits.reserve(*culprits);
        for (size_t c = 0; c < *culprits; ++c) {
            LagCulprit culprit;
            const auto name = in.get<uint32_t>();
            // Must come before the lookup. With an empty name table, every index is refused.
            if (name >= names.size()) return in.fail<std::vector<LagEvent>>();
            culprit.name = names[name];
            culprit.rootPID = in.get<int32_t>();
            culprit.processCount = in.get<int64_t>();
            const auto cpu = in.number();
            culprit.footprintBytes = in.get<uint64_t>();
            const auto app = in.get<uint8_t>();
            // A failed read of the last two fields passes as zeros here; getDay's closing ok()
            // catches it if nothing else does first.
            if (!cpu || (app & ~culpritIsApp) != 0) return in.fail<std::vector<LagEvent>>();
            culprit.cpuPercent = *cpu;
            culprit.isApp = app != 0;
            event.culprits.push_back(std::move(culprit));
        }
        events.push_back(std::move(event));
    }
    return events;
}

// ---- days ----

constexpr uint8_t hasQuarters = 0x01;

// The number goes first because getDay needs it to work out the day's start, from which the first
// bucket's start may be implied.
void putDay(Writer& out, Names& names, const Day& day) {
    const int64_t dayStart = TimelineHistoryArchive::dayInterval(day.number).start.toMSecsSinceEpoch();
    out.put<int64_t>(day.number);
    for (const FileStamp* stamp : {&day.minutesStamp, &day.summaryStamp, &day.eventsStamp}) putStamp(out, *stamp);
    // Keeps a summary without quarters apart from one whose list of quarters is empty.
    out.put<uint8_t>(day.summary.quarters ? hasQuarters : 0);
    if (day.summary.quarters) putPoints(out, *day.summary.quarters, dayStart, quarterMSecs);
    putPoints(out, day.summary.hours, dayStart, hourMSecs);
    putCoverage(out, day.summary.coverage);
    putEvents(out, names, day.events);
    out.put<int64_t>(day.dropped);
}

std::optional<Day> getDay(Reader& in, const std::vector<QString>& names) {
    Day day;
    day.number = in.get<int64_t>();
    const auto minutes = getStamp(in);
    const auto summary = getStamp(in);
    const auto events = getStamp(in);
    // The stamps follow the number, so once all three were read the number is known to have come
    // from the file and not from a failed read.
    if (!minutes || !summary || !events) return std::nullopt;
    day.minutesStamp = *minutes;
    day.summaryStamp = *summary;
    day.eventsStamp = *events;
    const int64_t dayStart = TimelineHistoryArchive::dayInterval(day.number).start.toMSecsSinceEpoch();
    const auto flags = in.get<uint8_t>();
    if ((flags & ~hasQuarters) != 0) return in.fail<Day>();
    if (flags & hasQuarters) {
        day.summary.quarters = getPoints(in, dayStart, quarterMSecs);
        if (!day.summary.quarters) return std::nullopt;
    }
    // If the hours fail, getCoverage still runs but fails at its count, so one test of both is
    // enough.
    auto hours = getPoints(in, dayStart, hourMSecs);
    auto coverage = getCoverage(in);
    if (!hours || !coverage) return std::nullopt;
    day.summary.hours = std::move(*hours);
    day.summary.coverage = std::move(*coverage);
    auto dayEvents = getEvents(in, names);
    if (!dayEvents) return std::nullopt;
    day.events = std::move(*dayEvents);
    day.dropped = in.get<int64_t>();
    // The last field of a day, so this ok() also covers any earlier read whose failure went
    // unnoticed.
    if (!in.ok() || day.dropped < 0) return in.fail<Day>();
    return day;
}

// The digest has to be checksumBytes long: seal appends it as it is, and decode compares exactly
// that many bytes.
QByteArray checksumOf(const char* data, size_t size) {
    TimelineHistoryArchive::Checksum checksum;
    checksum.add(data, size);
    return checksum.finish().toLatin1();
}

}  // namespace

FileStamp recorded(FileStamp stamp) {
    stamp.device = 0;
    return stamp;
}

// Rounds down below zero too: day 63 is in block 0, day 64 in block 1, and day -1 in block -1,
// where plain division would put it in block 0.
int64_t blockOf(int64_t day) { return HistoryTime::floorDiv(day, blockDays); }

int64_t firstDay(int64_t block) { return block * blockDays; }

// Named by day and not by block: block 2 gives rollup-128.bin, block -1 gives rollup--64.bin.
QString fileName(int64_t block) { return QStringLiteral("rollup-%1.bin").arg(firstDay(block)); }

// The days are put into a buffer of their own first, since the names they use are known only
// afterwards yet must stand before them for decode. No days at all is valid and gives a file with
// two zero counts.
std::optional<QByteArray> encode(int64_t block, const std::vector<Day>& days) {
    Writer body;
    Names names;
    Writer dayList;
    // One below the first day allowed, so that day passes the ascending test. A repeated day does
    // not.
    int64_t previous = firstDay(block) - 1;
    for (const Day& day : days) {
        if (blockOf(day.number) != block || day.number <= previous) return std::nullopt;
        previous = day.number;
        putDay(dayList, names, day);
    }
    names.write(body);
    body.put<uint32_t>(static_cast<uint32_t>(days.size()));
    body.bytes(dayList.data());
    if (!body.ok() || !dayList.ok()) return std::nullopt;

    QByteArray file = seal(block, body.data());
    // Measured after sealing, so the header counts towards the limit.
    if (file.size() > maxFileBytes) return std::nullopt;
    return file;
}

// Checks nothing about the body, neither its contents nor its size; those rules are kept by
// encode.
QByteArray seal(int64_t block, const QByteArray& body) {
    Writer file;
    file.data().append(magic, sizeof magic);
    file.put<uint32_t>(formatVersion);
    file.put<int64_t>(block);
    file.put<uint64_t>(static_cast<uint64_t>(body.size()));
    file.bytes(checksumOf(body.constData(), static_cast<size_t>(body.size())));
    file.bytes(body);
    return file.data();
}

std::optional<std::vector<Day>> decode(const QByteArray& bytes, int64_t block) {
    // The size is tested first so that the comparison cannot run past a short file.
    if (static_cast<size_t>(bytes.size()) < headerBytes || std::memcmp(bytes.constData(), magic, sizeof magic) != 0)
        return std::nullopt;
    Reader header(bytes.constData() + sizeof magic, headerBytes - sizeof magic);
    const auto version = header.get<uint32_t>();
    const auto fileBlock = header.get<int64_t>();
    const auto length = header.get<uint64_t>();
    const char* checksum = header.take(checksumBytes);
    const char* body = bytes.constData() + headerBytes;
    const size_t bodyBytes = static_cast<size_t>(bytes.size()) - headerBytes;
    // The length must match exactly, so a file cut short or with bytes added is refused before its
    // checksum is computed. The checksum covers the body alone; the header fields are each
    // compared here.
    if (!header.ok() || version != formatVersion || fileBlock != block || length != bodyBytes ||
        std::memcmp(checksumOf(body, bodyBytes).constData(), checksum, checksumBytes) != 0)
        return std::nullopt;

    Reader in(body, bodyBytes);
    const auto names = getNames(in);
    if (!names) return std::nullopt;
    // A loose lower bound, just the day number; it only limits what is reserved below.
    const auto count = in.count(8);
    if (!count) return std::nullopt;
    std::vector<Day> days;
    days.reserve(*count);
    int64_t previous = firstDay(block) - 1;
    for (size_t i = 0; i < *count; ++i) {
        auto day = getDay(in, *names);
        // The same rules encode applies, so callers can count on days that are ascending, unique
        // and within the block.
        if (!day || blockOf(day->number) != block || day->number <= previous) return std::nullopt;
        previous = day->number;
        days.push_back(std::move(*day));
    }
    // Bytes left over mean the body was not laid out as this reader took it to be, even if every
    // day seemed to read well.
    if (!in.atEnd()) return std::nullopt;
    return days;
}

// Needs only the first 12 bytes and does not look at the checksum, as a later format may change
// everything after its version. It works as long as magic and version keep their places.
bool isNewerFormat(const QByteArray& bytes) {
    if (static_cast<size_t>(bytes.size()) < sizeof magic + 4 || std::memcmp(bytes.constData(), magic, sizeof magic) != 0)
        return false;
    Reader in(bytes.constData() + sizeof magic, 4);
    return in.get<uint32_t>() > formatVersion;
}

}  // namespace HistoryRollup
