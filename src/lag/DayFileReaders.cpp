#include "lag/DayFileReaders.h"

#include "lag/BucketFields.h"
#include "lag/EventFields.h"
#include "lag/FastJson.h"
#include "lag/HistoryTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <string_view>
#include <utility>

namespace DayFileReaders {

namespace {

// A date interval: its start and its duration in seconds.
std::optional<DateInterval> interval(const std::optional<double>& startSeconds, const std::optional<double>& duration) {
    const auto start = startSeconds ? HistoryTime::fromSeconds(*startSeconds) : std::nullopt;
    if (!start || !duration || *duration < 0) return std::nullopt;
    const QDateTime end = HistoryTime::plusSeconds(*start, *duration);
    if (!HistoryTime::isSane(end)) return std::nullopt;
    return DateInterval(*start, end);
}

// Reads arrays of buckets straight from the parser's events, with no document in between: a day's
// minutes (one bare array of minutes) or its summary (an object of arrays of chart buckets and of
// intervals). Of the summary's members the first of each name counts; in a bucket every member
// counts in turn, a later number replacing an earlier; in an interval the first "start" and the
// first "duration" count. A value no rule reads is skipped whole, but it must still parse, numbers
// included.
class BucketArrays : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BucketArrays> {
public:
    enum class File { minutes, summary };
    explicit BucketArrays(File file) : file_(file) {}

    bool Null() { return scalar(Scalar::null); }
    bool Bool(bool) { return scalar(Scalar::other); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        text_ = text;
        textLength_ = length;
        return scalar(Scalar::string);
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const auto parsed = FastJson::number(text, length);
        if (!parsed) return false;
        number_ = FastJson::ruled(*parsed);
        return scalar(Scalar::number);
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool Key(const char* name, rapidjson::SizeType length, bool);

    // After a whole parse.
    std::optional<std::vector<MinuteBucket>> takeMinutes();
    std::optional<TimelineHistoryArchive::Summary> takeSummary();

private:
    enum class Scalar { null, number, string, other };
    // The summary's members that are read; `none` for any other.
    enum class Member { none, quarters, hours, days, coverage, minutesBytes, minutesChecksum, minutesStamp };
    enum class IntervalKey { none, start, duration };

    // Depth of the open array whose elements are the buckets, and of an open element.
    int arrayDepth() const { return file_ == File::minutes ? 1 : 2; }
    int elementDepth() const { return arrayDepth() + 1; }
    bool skipping() const { return skipFrom_ > 0; }

    bool scalar(Scalar kind);
    bool open(bool object);
    bool close();
    bool finishElement();
    void finishArray();
    void numberInElement();

    const File file_;
    FastJson::DepthLimit depth_;
    int skipFrom_ = 0;  // skipping a value whose contents lie at this depth and deeper

    Member member_ = Member::none;  // the summary member whose value comes next
    std::array<bool, 8> taken_{};
    Member collecting_ = Member::none;  // the summary's array being read

    BucketFields::Fields fields_;
    std::optional<BucketFields::Key> bucketKey_;
    IntervalKey intervalKey_ = IntervalKey::none;
    bool startSeen_ = false;
    bool durationSeen_ = false;
    std::optional<double> start_;
    std::optional<double> duration_;

    JsonNumbers::Number number_;
    const char* text_ = nullptr;
    size_t textLength_ = 0;

    bool minutesRead_ = false;
    std::vector<MinuteBucket> minutes_;
    std::vector<TimelineChartBucket> charts_;
    std::vector<DateInterval> intervals_;
    std::optional<std::vector<TimelineChartBucket>> quarters_;
    std::optional<std::vector<TimelineChartBucket>> hours_;
    std::optional<std::vector<TimelineChartBucket>> days_;
    std::optional<std::vector<DateInterval>> coverage_;
    std::optional<int64_t> minutesBytes_;
    std::optional<QString> minutesChecksum_;
    std::optional<QString> minutesStamp_;
};

bool BucketArrays::Key(const char* name, rapidjson::SizeType length, bool) {
    if (skipping()) return true;
    const std::string_view key(name, length);
    const int depth = depth_.depth();
    if (file_ == File::summary && depth == 1) {
        member_ = key == "quarters"          ? Member::quarters
                  : key == "hours"           ? Member::hours
                  : key == "days"            ? Member::days
                  : key == "coverage"        ? Member::coverage
                  : key == "minutesBytes"    ? Member::minutesBytes
                  : key == "minutesChecksum" ? Member::minutesChecksum
                  : key == "minutesStamp"    ? Member::minutesStamp
                                             : Member::none;
        bool& taken = taken_[static_cast<size_t>(member_)];
        if (member_ != Member::none && std::exchange(taken, true)) member_ = Member::none;
    } else if (depth == elementDepth()) {
        if (collecting_ == Member::coverage) {
            intervalKey_ = IntervalKey::none;
            if (key == "start" && !std::exchange(startSeen_, true)) intervalKey_ = IntervalKey::start;
            if (key == "duration" && !std::exchange(durationSeen_, true)) intervalKey_ = IntervalKey::duration;
        } else {
            bucketKey_ = BucketFields::keyOf(name, length);
        }
    }
    return true;
}

bool BucketArrays::scalar(Scalar kind) {
    if (skipping()) return true;
    const int depth = depth_.depth();
    if (depth == 0 || depth == arrayDepth()) return false;  // the file, or an element, that is no container
    if (depth == elementDepth()) {
        if (kind == Scalar::number) numberInElement();
        bucketKey_.reset();
        intervalKey_ = IntervalKey::none;
        return true;
    }
    // The value of a member of the summary.
    const Member member = std::exchange(member_, Member::none);
    switch (member) {
    case Member::quarters: return kind == Scalar::null;  // null: written without quarters
    case Member::hours:
    case Member::days:
    case Member::coverage: return false;
    case Member::minutesBytes:
        if (kind == Scalar::number) minutesBytes_ = number_.whole;
        return true;
    case Member::minutesChecksum:
        if (kind == Scalar::string) minutesChecksum_ = QString::fromUtf8(text_, static_cast<qsizetype>(textLength_));
        return true;
    case Member::minutesStamp:
        if (kind == Scalar::string) minutesStamp_ = QString::fromUtf8(text_, static_cast<qsizetype>(textLength_));
        return true;
    case Member::none: return true;
    }
    return true;
}

void BucketArrays::numberInElement() {
    if (collecting_ == Member::coverage) {
        if (intervalKey_ == IntervalKey::start) start_ = JsonNumbers::toDouble(number_);
        if (intervalKey_ == IntervalKey::duration) duration_ = JsonNumbers::toDouble(number_);
        return;
    }
    if (!bucketKey_) return;
    if (BucketFields::isInteger(*bucketKey_)) {
        if (number_.whole) BucketFields::setInteger(fields_, *bucketKey_, *number_.whole);
    } else if (const auto value = JsonNumbers::toDouble(number_)) {
        BucketFields::setNumber(fields_, *bucketKey_, *value);
    }
}

bool BucketArrays::open(bool object) {
    const int depth = depth_.depth();
    if (!depth_.enter()) return false;
    if (skipping()) return true;
    bool skip = false;
    if (depth == 0) {
        if (object != (file_ == File::summary)) return false;
        if (file_ == File::minutes) minutes_.reserve(1440);
    } else if (depth == arrayDepth()) {
        if (!object) return false;  // an element that is no object
        fields_ = {};
        bucketKey_.reset();
        intervalKey_ = IntervalKey::none;
        startSeen_ = durationSeen_ = false;
        start_.reset();
        duration_.reset();
    } else if (depth == elementDepth()) {
        skip = true;  // no field of a bucket or an interval holds a container
        bucketKey_.reset();
        intervalKey_ = IntervalKey::none;
    } else {
        // The value of a member of the summary.
        const Member member = std::exchange(member_, Member::none);
        if (member == Member::quarters || member == Member::hours || member == Member::days ||
            member == Member::coverage) {
            if (object) return false;
            collecting_ = member;
            charts_.clear();
            intervals_.clear();
            // As many as a day holds, so the list is not regrown bucket by bucket.
            if (member == Member::quarters) charts_.reserve(96);
            if (member == Member::hours) charts_.reserve(24);
        } else {
            skip = true;
        }
    }
    if (skip) skipFrom_ = depth_.depth();
    return true;
}

bool BucketArrays::close() {
    depth_.leave();
    const int depth = depth_.depth();
    if (skipping()) {
        if (depth < skipFrom_) skipFrom_ = 0;
        return true;
    }
    if (depth == arrayDepth()) return finishElement();
    if (depth == arrayDepth() - 1) finishArray();
    return true;
}

bool BucketArrays::finishElement() {
    if (file_ == File::minutes) {
        auto minute = BucketFields::minute(fields_);
        if (!minute) return false;
        minutes_.push_back(std::move(*minute));
    } else if (collecting_ == Member::coverage) {
        auto stretch = interval(start_, duration_);
        if (!stretch) return false;
        intervals_.push_back(std::move(*stretch));
    } else {
        auto chart = BucketFields::chart(fields_);
        if (!chart) return false;
        charts_.push_back(std::move(*chart));
    }
    return true;
}

void BucketArrays::finishArray() {
    switch (std::exchange(collecting_, Member::none)) {
    case Member::quarters: quarters_ = std::move(charts_); break;
    case Member::hours: hours_ = std::move(charts_); break;
    case Member::days: days_ = std::move(charts_); break;
    case Member::coverage: coverage_ = std::move(intervals_); break;
    default: minutesRead_ = file_ == File::minutes; break;
    }
    charts_ = {};
    intervals_ = {};
}

std::optional<std::vector<MinuteBucket>> BucketArrays::takeMinutes() {
    if (!minutesRead_) return std::nullopt;
    return std::move(minutes_);
}

std::optional<TimelineHistoryArchive::Summary> BucketArrays::takeSummary() {
    if (!hours_ || !days_ || !coverage_) return std::nullopt;
    TimelineHistoryArchive::Summary summary;
    summary.quarters = std::move(quarters_);
    summary.hours = std::move(*hours_);
    summary.days = std::move(*days_);
    summary.coverage = std::move(*coverage_);
    // The record of the minutes it was built from is a help, not a requirement: without it (or
    // with a broken one) the summary stands on file times alone.
    if (minutesBytes_ && minutesChecksum_)
        summary.source =
            TimelineHistoryArchive::MinutesSource{*minutesBytes_, *minutesChecksum_, minutesStamp_.value_or(QString())};
    return summary;
}

template <typename Result, typename Take>
std::optional<Result> readBuckets(QByteArray& json, BucketArrays::File file, Take take) {
    BucketArrays reader(file);
    if (!FastJson::parseInPlace(json, reader)) return std::nullopt;
    return take(reader);
}

// --- events ---------------------------------------------------------------------------------

// An event whose time no calendar can place would become a day key beyond every day: it is left out
// and counted.
bool keep(const LagEvent& event, int64_t& dropped) {
    if (HistoryTime::isSane(event.t)) return true;
    ++dropped;
    return false;
}

// Strings and keys Qt's reader reads otherwise than RapidJSON; a file holding one is left to it.
// A lone low surrogate escape ("\udc00") comes out of RapidJSON as the bytes of an encoded
// surrogate (ED A0…BF), which QString::fromUtf8 replaces while Qt's reader keeps the code unit; and
// Qt's reader drops U+FEFF (EF BB BF) wherever it stands. Raw input holds no encoded surrogate (its
// UTF-8 is checked), and leaving an escaped U+FEFF to Qt as well costs nothing.
bool readOtherwiseByQt(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
        if (byte(i) == 0xED && byte(i + 1) >= 0xA0) return true;
        if (byte(i) == 0xEF && byte(i + 1) == 0xBB && i + 2 < text.size() && byte(i + 2) == 0xBF) return true;
    }
    return false;
}

// Reads an events file straight from the parser's events, as Qt's reader and LagEvent::fromJson
// read it: of an object's members the last of each name counts, whatever it holds.
class EventArray : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EventArray> {
public:
    bool Null() { return scalar(EventFields::Other{}); }
    bool Bool(bool b) { return scalar(b); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        // Made a QString only for a member that is read.
        if (skipping()) return true;
        if (depth_.depth() == eventDepth && !eventKey_ && !culpritsKey_) return scalar(EventFields::Other{});
        if (depth_.depth() == culpritDepth && !culpritKey_) return scalar(EventFields::Other{});
        if (readOtherwiseByQt(std::string_view(text, length))) return false;
        return scalar(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const auto parsed = FastJson::number(text, length);
        if (!parsed) return false;
        return scalar(FastJson::ruled(*parsed));
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    bool Key(const char* name, rapidjson::SizeType length, bool) {
        if (skipping()) return true;
        if (readOtherwiseByQt(std::string_view(name, length))) return false;
        if (depth_.depth() == eventDepth) {
            eventKey_ = EventFields::eventKey(name, length);
            culpritsKey_ = EventFields::isCulprits(name, length);
        } else if (depth_.depth() == culpritDepth) {
            culpritKey_ = EventFields::culpritKey(name, length);
        }
        return true;
    }

    // The file holds what no event can be read from: Qt's reader would refuse it as well.
    bool refused() const { return refused_; }
    std::vector<LagEvent> take(int64_t* dropped) {
        if (dropped) *dropped += dropped_;
        return std::move(events_);
    }

private:
    // Depths of the events array, an event, the culprits array and a culprit, when open.
    static constexpr int arrayDepth = 1;
    static constexpr int eventDepth = 2;
    static constexpr int culpritsDepth = 3;
    static constexpr int culpritDepth = 4;

    bool skipping() const { return skipFrom_ > 0; }
    bool refuse() {
        refused_ = true;
        return false;
    }

    bool scalar(const EventFields::Value& value) {
        if (skipping()) return true;
        switch (depth_.depth()) {
        case 0:
        case arrayDepth: return refuse();  // the file, or an event, that is no container
        case eventDepth:
            if (eventKey_) EventFields::set(event_, *eventKey_, value);
            if (culpritsKey_) event_.culprits.clear();
            eventKey_.reset();
            culpritsKey_ = false;
            return true;
        case culpritsDepth: culpritsValid_ = false; return true;
        case culpritDepth:
            if (culpritKey_) EventFields::set(event_.culprits.back(), *culpritKey_, value);
            culpritKey_.reset();
            return true;
        }
        return true;
    }

    bool open(bool object) {
        const int depth = depth_.depth();
        if (!depth_.enter()) return false;
        if (skipping()) return true;
        bool skip = false;
        switch (depth) {
        case 0:
            if (object) return refuse();
            events_.reserve(32);
            break;
        case arrayDepth:
            if (!object) return refuse();
            event_ = {};
            eventKey_.reset();
            culpritsKey_ = false;
            break;
        case eventDepth:
            if (eventKey_) EventFields::set(event_, *eventKey_, EventFields::Other{});
            if (culpritsKey_) event_.culprits.clear();
            skip = object || !culpritsKey_;
            culpritsValid_ = true;
            eventKey_.reset();
            culpritsKey_ = false;
            break;
        case culpritsDepth:
            if (object && culpritsValid_) {
                event_.culprits.emplace_back();
                culpritKey_.reset();
            } else {
                culpritsValid_ = false;
                skip = true;
            }
            break;
        default:  // a culprit's member
            if (culpritKey_) EventFields::set(event_.culprits.back(), *culpritKey_, EventFields::Other{});
            culpritKey_.reset();
            skip = true;
            break;
        }
        if (skip) skipFrom_ = depth_.depth();
        return true;
    }

    bool close() {
        depth_.leave();
        const int depth = depth_.depth();
        if (skipping()) {
            if (depth < skipFrom_) skipFrom_ = 0;
            return true;
        }
        if (depth == arrayDepth) {
            std::optional<LagEvent> event = EventFields::event(event_);
            if (!event) return refuse();
            if (keep(*event, dropped_)) events_.push_back(std::move(*event));
        } else if (depth == eventDepth && !culpritsValid_) {
            // One culprit that is no object drops them all.
            event_.culprits.clear();
        }
        return true;
    }

    FastJson::DepthLimit depth_;
    int skipFrom_ = 0;  // skipping a value whose contents lie at this depth and deeper
    bool refused_ = false;
    EventFields::Event event_;
    std::optional<EventFields::EventKey> eventKey_;
    bool culpritsKey_ = false;
    bool culpritsValid_ = true;
    std::optional<EventFields::CulpritKey> culpritKey_;
    std::vector<LagEvent> events_;
    int64_t dropped_ = 0;
};

}  // namespace

std::optional<std::vector<MinuteBucket>> minutes(QByteArray json) {
    return readBuckets<std::vector<MinuteBucket>>(json, BucketArrays::File::minutes,
                                                  [](BucketArrays& reader) { return reader.takeMinutes(); });
}

std::optional<TimelineHistoryArchive::Summary> summary(QByteArray json) {
    return readBuckets<TimelineHistoryArchive::Summary>(json, BucketArrays::File::summary,
                                                        [](BucketArrays& reader) { return reader.takeSummary(); });
}

std::optional<std::vector<LagEvent>> events(const QByteArray& json, int64_t* dropped) {
    // A copy: Qt's reader may need the text as it was.
    QByteArray text(json.constData(), json.size());
    EventArray reader;
    if (FastJson::parseInPlace<rapidjson::kParseValidateEncodingFlag>(text, reader)) return reader.take(dropped);
    if (reader.refused()) return std::nullopt;
    // Qt's reader decides what RapidJSON refuses: the few texts only Qt takes (a lone surrogate
    // escape, which Qt's own writer puts out for a name cut inside a surrogate pair; "0e400";
    // deeper nesting) must read as they always did.
    return eventsFromDocument(json, dropped);
}

std::optional<std::vector<LagEvent>> eventsFromDocument(const QByteArray& json, int64_t* dropped) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    std::vector<LagEvent> events;
    int64_t left = 0;
    for (const QJsonValue& element : document.array()) {
        std::optional<LagEvent> event = LagEvent::fromJson(element);
        if (!event) return std::nullopt;
        if (keep(*event, left)) events.push_back(std::move(*event));
    }
    if (dropped) *dropped += left;
    return events;
}

}  // namespace DayFileReaders
