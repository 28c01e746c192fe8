// The streaming reader of the archive's day files against the readers it replaced. Events: every
// text reads exactly as through Qt's document reader and the rules of single events. Minutes and
// summaries: each case spells out what the earlier reader gave. Valid files read the same, damaged
// ones fail the same, and numbers convert to the very same doubles.

#include "lag/DayFileReaders.h"
#include "lag/FastJson.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/support/ComparableEvents.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <random>
#include <string>

namespace {

using Archive = TimelineHistoryArchive;
using lagtest::comparable;

// Dereferences the optional from fromSeconds unchecked, so it takes only times that convert, such
// as 600 or 1762560180.25. A time out of range belongs in the text of a case, not here.
QDateTime at(double seconds) { return *HistoryTime::fromSeconds(seconds); }

// Works on its own copy, so the shared samples stay intact, and changes only the first match. The
// check on the position fails the test when the piece is absent; otherwise a case would run on
// unaltered text and prove nothing.
QByteArray replaced(QByteArray text, const char* from, const QByteArray& to) {
    const qsizetype where = text.indexOf(from);
    EXPECT_GE(where, 0) << from;
    return text.replace(where, qsizetype(std::strlen(from)), to);
}

// One event with every field the cases touch and two culprits, one an app and one not. The
// 17-digit cpuPercent would show a conversion that rounds. The cases find their spot by exact
// spelling and order, so changing this text means changing the pieces they search for.
const QByteArray kEvent =
    R"({"id":"11111111-1111-1111-1111-111111111111","t":1762560180.25,"kind":"cpuSpike","severity":2,)"
    R"("cpuPercent":14.456182589055308,"pressure":2,"swapUsedGB":1.7,"swapDeltaGB":0.1,"durationSeconds":45,)"
    R"("avgCPU":91,"culprits":[{"name":"Firefox","rootPID":4100,"processCount":12,"cpuPercent":61.5,)"
    R"("footprintBytes":3221225472,"isApp":true},{"name":"cc1plus","rootPID":9120,"processCount":1,)"
    R"("cpuPercent":98.2,"footprintBytes":734003200,"isApp":false}]})";

QByteArray events(const QByteArray& event) { return "[" + event + "]"; }
// Puts the field, with its value as raw JSON, in front of the event's own fields. A name the event
// already has therefore comes twice with the good value last: "kind" with 7 is still read as
// cpuSpike, while NaN for cpuPercent must fail as syntax although a good cpuPercent follows.
QByteArray withEventField(const char* field, const QByteArray& value) {
    return events(replaced(kEvent, "\"id\":", "\"" + QByteArray(field) + "\":" + value + ",\"id\":"));
}
// The name lands between the quotes unescaped, so it can carry escapes or broken bytes. It can
// even close the string and add members: A","name":7,"x":" gives the culprit a second name and an
// x.
QByteArray withName(const QByteArray& name) { return events(replaced(kEvent, "Firefox", name)); }
// Depth 2 gives [[]]: balanced lists with nothing inside, so only the depth can make a reader
// refuse them.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

TEST(DayFileReader, EventsReadAsQtsDocumentReaderReadsThem) {
    // accepted says only that a list comes back at all. It stays true where a field falls back to
    // a default, the culprits are dropped or an event is left out.
    struct Case {
        const char* name;
        QByteArray text;
        bool accepted;
    };
    const std::vector<Case> table{
        {"an event as written", events(kEvent), true},
        {"no events", "[]", true},
        {"several, spaced out", "[ " + kEvent + " ,\n\t" + replaced(kEvent, "1111\"", "1112\"") + " ]", true},
        {"escapes and non-ASCII in names", withName(R"(quote\" back\\ tab\t \u00e9\/ \ud83d\ude00 名前 \u0000 end)"), true},
        {"a lone surrogate escape, as Qt writes a name cut in a pair", withName(R"(cut \ud83d)"), true},
        {"a lone low surrogate escape", withName(R"(\udc00)"), true},
        {"a lone low surrogate escape after a character next to the surrogates", withName(R"(\ud400\udc00)"), true},
        {"U+FEFF in a name", withName("zero\xEF\xBB\xBFwidth"), true},
        {"U+FEFF escaped in a name", withName(R"(zero\ufeffwidth)"), true},
        {"U+FEFF in a key", events(replaced(kEvent, "\"swapDeltaGB\"", "\"\xEF\xBB\xBFswapDeltaGB\"")), true},
        {"escaped key names", events(replaced(kEvent, "\"kind\"", R"("\u006bind")")), true},
        {"no id", events(replaced(kEvent, "\"id\":\"11111111-1111-1111-1111-111111111111\",", "")), true},
        {"an id that is no UUID", events(replaced(kEvent, "11111111-1111-1111-1111-111111111111", "nope")), true},
        {"the nil id", events(replaced(kEvent, "11111111-1111-1111-1111-111111111111",
                                       "00000000-0000-0000-0000-000000000000")), true},
        {"only the required fields", R"([{"t":5,"kind":"swapJump"}])", true},
        {"the last of a repeated key counts", withEventField("kind", "7"), true},
        {"the last of a repeated key counts, even when it is no value", events(replaced(kEvent, "}]}", "}],\"t\":\"x\"}")), false},
        {"a repeated key whose last is null", events(replaced(kEvent, "}]}", R"(}],"avgCPU":null})")), true},
        {"a repeated key whose last is a list", events(replaced(kEvent, "}]}", R"(}],"severity":[2]})")), true},
        {"repeated culprits: the last list", events(replaced(kEvent, "}]}", R"(}],"culprits":[{"name":"Other"}]})")), true},
        {"repeated culprits: the last is no list", events(replaced(kEvent, "}]}", R"(}],"culprits":{}})")), true},
        {"a repeated name in a culprit", withName(R"(A","name":7,"x":")"), true},
        {"a culprit that is no object drops them all", events(replaced(kEvent, "]}", ",1]}")), true},
        {"a culprit that is a list drops them all", events(replaced(kEvent, "[{\"name\"", "[[],{\"name\"")), true},
        {"wrong types fall back to defaults", events(replaced(kEvent, "\"severity\":2,\"cpuPercent\":14.456182589055308,\"pressure\":2",
                                                              R"("severity":"2","cpuPercent":null,"pressure":3)")), true},
        {"culprit numbers out of their types' range",
         events(replaced(replaced(kEvent, "4100", "2147483648"), "3221225472", "-1")), true},
        {"whole numbers written with a fraction", events(replaced(kEvent, "\"processCount\":12", "\"processCount\":12.0")), true},
        {"footprint just below 2^64", events(replaced(kEvent, "3221225472", "18446744073709549568")), true},
        {"footprint 2^63", events(replaced(kEvent, "3221225472", "9223372036854775808")), true},
        {"footprint 2^64", events(replaced(kEvent, "3221225472", "18446744073709551616")), true},
        {"isApp as text", events(replaced(kEvent, "\"isApp\":true", "\"isApp\":\"true\"")), true},
        {"avgCPU as text", events(replaced(kEvent, "\"avgCPU\":91", "\"avgCPU\":\"91\"")), true},
        {"an unknown kind", events(replaced(kEvent, "cpuSpike", "cpuspike")), false},
        {"no time", events(replaced(kEvent, "\"t\":1762560180.25,", "")), false},
        {"a time as text", events(replaced(kEvent, "1762560180.25", "\"1762560180\"")), false},
        {"a time past the sane years is left out", events(replaced(kEvent, "1762560180.25", "1e12")), true},
        {"a time beyond a double", events(replaced(kEvent, "1762560180.25", "1e400")), false},
        {"a zero with a huge exponent", events(replaced(kEvent, "14.456182589055308", "0e400")), true},
        {"a number below the smallest double", events(replaced(kEvent, "14.456182589055308", "1e-400")), false},
        {"the smallest double", events(replaced(kEvent, "14.456182589055308", "4.9e-324")), true},
        {"NaN", withEventField("cpuPercent", "NaN"), false},
        {"Infinity", withEventField("cpuPercent", "Infinity"), false},
        {"-Infinity", withEventField("cpuPercent", "-Infinity"), false},
        {"nan", withEventField("cpuPercent", "nan"), false},
        {"a leading plus", withEventField("cpuPercent", "+1"), false},
        {"nesting deeper than the fast reader goes", withEventField("x", nested(40)), true},
        {"nesting no reader goes", events(QByteArray(5000, '[')), false},
        {"a byte that is no UTF-8 in a name", withName("\xff"), false},
        {"an overlong encoding", withName("\xc0\x80"), false},
        {"an encoded surrogate", withName("\xed\xa0\x80"), false},
        {"a sequence cut short", withName("\xe2\x82"), false},
        {"a four-byte sequence cut short at the end of the file", "[{\"t\":1,\"kind\":\"\xf2", false},
        {"a noncharacter", withName("\xef\xbf\xbe"), true},
        {"no UTF-8 in an unknown key", withEventField("n\xffte", "1"), false},
        {"no UTF-8 in an unknown value", withEventField("note", "\"\xff\""), false},
        {"a byte order mark", "\xEF\xBB\xBF" + events(kEvent), true},
        {"a NUL after the array", events(kEvent) + QByteArray(1, '\0') + "x", false},
        {"trailing garbage", events(kEvent) + "x", false},
        {"cut short", events(kEvent).left(100), false},
        {"empty", "", false},
        {"an object", kEvent, false},
        {"an event that is a number", "[" + kEvent + ",1]", false},
        {"an event that is a list", "[" + kEvent + ",[]]", false},
    };
    for (const auto& [name, text, accepted] : table) {
        // Each reader counts into its own variable from zero. Two equal lists are not enough: for
        // the time 1e12, which is left out of an accepted file, the counts must agree as well.
        int64_t dropped = 0;
        int64_t droppedByQt = 0;
        const auto read = comparable(DayFileReaders::events(text, &dropped));
        const auto expected = comparable(DayFileReaders::eventsFromDocument(text, &droppedByQt));
        EXPECT_EQ(read, expected) << name;
        EXPECT_EQ(dropped, droppedByQt) << name;
        // Equality alone would also hold if both readers refused a good text or both took a bad
        // one, so the outcome is pinned down separately.
        EXPECT_EQ(read.has_value(), accepted) << name;
    }
}

// Checks against values written out here, which would expose a mistake that both event readers
// share. It also passes no counter, so the reader has to cope with a null pointer for it.
TEST(DayFileReader, EventsKeepEveryFieldAsWritten) {
    const auto read = DayFileReaders::events(withName(R"(quote\" \u00e9 \ud83d\ude00 名前)"), nullptr);
    // These two stop the test at once, since the lines below dereference the optional and take its
    // first element.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    const LagEvent& event = (*read)[0];
    EXPECT_EQ(event.id, QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111")));
    EXPECT_EQ(event.t, at(1762560180.25));
    EXPECT_EQ(event.kind, LagEventKind::cpuSpike);
    EXPECT_EQ(event.severity, 2);
    // Compares for exact equality on purpose. A comparison with a tolerance would let a conversion
    // pass that is off in the last bit.
    EXPECT_EQ(event.cpuPercent, 14.456182589055308);
    EXPECT_EQ(event.pressure, MemoryPressureLevel::warning);
    EXPECT_EQ(event.avgCPU, 91.0);
    EXPECT_EQ(event.culprits,
              (std::vector<LagCulprit>{LagCulprit(QStringLiteral("quote\" é 😀 名前"), 4100, 12, 61.5, 3221225472, true),
                                       LagCulprit(QStringLiteral("cc1plus"), 9120, 1, 98.2, 734003200, false)}));
}

// Each piece the cases search for, such as 600, 1.5 or the closing brace, occurs once here, so
// replaced hits the intended field. Keep it so when adding fields.
const QByteArray kMinute = R"({"start":600,"cpuAvg":1.5,"cpuMax":2,"pressure":2,"swapUsedGB":0.25,"memUsedPercent":40})";

// There is no second reader to run here, so the expected value stands in each row. One bad minute
// refuses the whole text rather than dropping out of the list.
TEST(DayFileReader, MinutesReadAsBefore) {
    // Mirrors kMinute field by field; change both together.
    const MinuteBucket minute(at(600), 1.5, 2, MemoryPressureLevel::warning, 0.25, 40);
    const std::vector<MinuteBucket> one{minute};
    const auto list = [](const QByteArray& element) { return "[" + element + "]"; };
    // An empty optional means the text is refused, which differs from an empty vector: "[]" is a
    // valid file with no minutes.
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<std::vector<MinuteBucket>> expected;
    };
    // A repeated key follows another rule than in events: cpuAvg goes from 9 to 1.5, and then "x"
    // and null leave it alone, where in an event the last value counts whatever it is. Depth
    // counts the outer list and the minute too, so nested(30) makes 32 levels, which pass, and
    // nested(31) makes 33, which do not; events still read at 40. 2e308 is above the largest
    // double, about 1.8e308.
    const std::vector<Case> table{
        {"a minute as written", list(kMinute), one},
        {"no minutes", "[]", std::vector<MinuteBucket>{}},
        {"numbers spelled any valid way",
         R"([{"start":6e2,"cpuAvg":15E-1,"cpuMax":2.0,"pressure":2.0,"swapUsedGB":0.025e1,"memUsedPercent":40}])", one},
        {"a repeated key: a later number replaces, anything else is passed over",
         list(replaced(kMinute, "\"cpuAvg\":1.5", R"("cpuAvg":9,"cpuAvg":1.5,"cpuAvg":"x","cpuAvg":null)")), one},
        {"unknown keys holding anything", list(replaced(kMinute, "}", R"(,"note":{"a":[1,"\u00e9",true]},"x":null})")), one},
        {"escaped key names", list(replaced(kMinute, "\"start\"", R"("\u0073tart")")), one},
        {"a byte order mark", "\xEF\xBB\xBF" + list(kMinute), one},
        {"nesting 32 deep", list(replaced(kMinute, "}", ",\"x\":" + nested(30) + "}")), one},
        {"nesting 33 deep", list(replaced(kMinute, "}", ",\"x\":" + nested(31) + "}")), std::nullopt},
        {"a NUL after the array", list(kMinute) + QByteArray(1, '\0') + "x", std::nullopt},
        {"trailing garbage", list(kMinute) + "]", std::nullopt},
        {"cut short", list(kMinute).chopped(1), std::nullopt},
        {"empty", "", std::nullopt},
        {"an object", kMinute, std::nullopt},
        {"a minute that is a number", list(kMinute + ",1"), std::nullopt},
        {"a pressure no level has", list(replaced(kMinute, "\"pressure\":2", "\"pressure\":3")), std::nullopt},
        {"a pressure as text", list(replaced(kMinute, "\"pressure\":2", "\"pressure\":\"2\"")), std::nullopt},
        {"no start", list(replaced(kMinute, "\"start\":600,", "")), std::nullopt},
        {"a start past the sane years", list(replaced(kMinute, "600", "253402300800")), std::nullopt},
        {"NaN", list(replaced(kMinute, "1.5", "NaN")), std::nullopt},
        {"Infinity", list(replaced(kMinute, "1.5", "Infinity")), std::nullopt},
        {"a number beyond a double", list(replaced(kMinute, "1.5", "2e308")), std::nullopt},
        {"a number below the smallest double", list(replaced(kMinute, "1.5", "1e-400")), std::nullopt},
    };
    for (const auto& [name, text, expected] : table) EXPECT_EQ(Archive::decodeMinutes(text), expected) << name;
}

TEST(DayFileReader, SummariesReadAsBefore) {
    const QByteArray chart = R"({"start":600,"end":660,"cpuAvg":1.5,"cpuMax":2,"pressure":1,"swapUsedGB":0,)"
                             R"("memUsedPercent":5,"sampleCount":1,"coveredSeconds":60})";
    const TimelineChartBucket bucket(at(600), at(660), 1.5, 2, MemoryPressureLevel::normal, 0, 5, 1, 60);
    // Coverage is written as a start and a length, unlike the buckets with their start and end:
    // 600 and 60 become the interval from 600 to 660. The same chart stands in quarters once and
    // in hours twice, so a mix-up of the two lists would show.
    const QByteArray whole = R"({"quarters":[)" + chart + R"(],"hours":[)" + chart + "," + chart +
                             R"(],"days":[],"coverage":[{"start":600,"duration":60}],)"
                             R"("minutesBytes":1234,"minutesChecksum":"00ff00ff00ff00ff"})";
    Archive::Summary full;
    full.quarters = std::vector<TimelineChartBucket>{bucket};
    full.hours = {bucket, bucket};
    full.coverage = {DateInterval(at(600), at(660))};
    // The stamp stays empty because the sample text has no minutesStamp; only the row that adds
    // one expects it.
    full.source = Archive::MinutesSource{1234, QStringLiteral("00ff00ff00ff00ff"), {}};
    // Copied from full, so it keeps the hours and coverage and lacks just the two parts a summary
    // can do without.
    Archive::Summary bare = full;
    bare.quarters.reset();
    bare.source.reset();
    // Takes the summary by value, so full stays unchanged for the other rows. The change may also
    // add something, as the row with the stamp does.
    const auto without = [&](Archive::Summary summary, auto change) {
        change(summary);
        return std::optional<Archive::Summary>(summary);
    };
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<Archive::Summary> expected;
    };
    // Here the first of a repeated member counts: "days":[] followed by 5 passes, 5 followed by []
    // fails. Quarters may be absent or null but not of another type, while hours and coverage must
    // be there. The source needs a number for the size and text for the checksum; without either,
    // only the source is lost and the rest still reads. A bad bucket in days refuses everything,
    // though full sets no days.
    const std::vector<Case> table{
        {"a summary as written", whole, full},
        {"a byte order mark", "\xEF\xBB\xBF" + whole, full},
        {"no quarters and no source", R"({"hours":[)" + chart + "," + chart + R"(],"days":[],"coverage":[{"start":600,"duration":60}]})", bare},
        {"quarters null", replaced(whole, R"("quarters":[)" + chart + "]", R"("quarters":null)"),
         without(full, [](Archive::Summary& s) { s.quarters.reset(); })},
        {"the first of a repeated member counts", replaced(whole, "\"days\":[]", R"("days":[],"days":5,"hours":{})"), full},
        {"a repeated member whose first is no list", replaced(whole, "\"days\":[]", R"("days":5,"days":[])"), std::nullopt},
        {"coverage: the first start and duration count",
         replaced(whole, "\"duration\":60}", R"("duration":60,"start":"x","duration":-5})"), full},
        {"coverage whose first start is no number",
         replaced(whole, "{\"start\":600,\"duration\"", R"({"start":"x","start":600,"duration")"), std::nullopt},
        {"a size with a fraction still counts", replaced(whole, "1234", "1234.0"), full},
        {"a size as text: no source", replaced(whole, "1234", "\"1234\""),
         without(full, [](Archive::Summary& s) { s.source.reset(); })},
        {"a checksum that is no text: no source", replaced(whole, "\"00ff00ff00ff00ff\"", "5"),
         without(full, [](Archive::Summary& s) { s.source.reset(); })},
        {"the record of the minutes file",
         replaced(whole, R"("00ff00ff00ff00ff"})", R"("00ff00ff00ff00ff","minutesStamp":"12-1234-5.000000006-7.000000008"})"),
         without(full, [](Archive::Summary& s) { s.source->stamp = QStringLiteral("12-1234-5.000000006-7.000000008"); })},
        {"a record of the minutes file that is no text counts for none",
         replaced(whole, R"("00ff00ff00ff00ff"})", R"("00ff00ff00ff00ff","minutesStamp":[12]})"), full},
        {"unknown members holding anything", replaced(whole, "{\"quarters\"", R"({"x":[[{"y":null}]],"quarters")"), full},
        {"quarters that are no list", replaced(whole, R"("quarters":[)" + chart + "]", R"("quarters":5)"), std::nullopt},
        {"no hours", replaced(whole, R"("hours":[)", R"("x":[)"), std::nullopt},
        {"hours that are an object", replaced(whole, R"("hours":[)" + chart + "," + chart + "]", R"("hours":{})"), std::nullopt},
        {"no coverage", replaced(whole, "\"coverage\"", "\"x\""), std::nullopt},
        {"a bad bucket in a list queries do not use", replaced(whole, "\"days\":[]", "\"days\":[{}]"), std::nullopt},
        {"a negative sample count", replaced(whole, "\"sampleCount\":1", "\"sampleCount\":-1"), std::nullopt},
        {"a NUL after the object", whole + QByteArray(1, '\0'), std::nullopt},
        {"cut short", whole.chopped(1), std::nullopt},
        {"a list", "[" + whole + "]", std::nullopt},
    };
    for (const auto& [name, text, expected] : table) EXPECT_EQ(Archive::decodeSummary(text), expected) << name;
}

// Whatever way a number is spelled, the reader gives exactly what std::from_chars gives: a whole
// number as a signed, else an unsigned 64-bit integer where it fits, otherwise a double.
TEST(DayFileReader, NumbersConvertAsFromChars) {
    // Tries the three types in order, and the order decides the kind: 9223372036854775807 is
    // signed, 9223372036854775808 unsigned and 18446744073709551616 a double. -9223372036854775809
    // also ends as a double, since from_chars takes no minus for an unsigned type.
    const auto reference = [](const std::string& text) {
        FastJson::NumberText result;
        const char* end = text.data() + text.size();
        // The end has to be reached as well, because from_chars stops quietly at the first
        // character it can't use: "0.5" would otherwise pass as the integer 0. The kind isn't set
        // here, so this relies on a new NumberText starting as integer.
        if (const auto r = std::from_chars(text.data(), end, result.integer); r.ec == std::errc() && r.ptr == end)
            return std::optional(result);
        result.kind = FastJson::NumberText::Kind::unsignedInteger;
        if (const auto r = std::from_chars(text.data(), end, result.unsignedInteger); r.ec == std::errc() && r.ptr == end)
            return std::optional(result);
        result.kind = FastJson::NumberText::Kind::real;
        if (const auto r = std::from_chars(text.data(), end, result.real); r.ec == std::errc() && r.ptr == end)
            return std::optional(result);
        return std::optional<FastJson::NumberText>();
    };
    // Compares just the field its kind names, as the others may hold leftovers of earlier
    // attempts. A differing kind is a difference even for equal values.
    const auto same = [](const std::optional<FastJson::NumberText>& a, const std::optional<FastJson::NumberText>& b) {
        if (!a || !b) return a.has_value() == b.has_value();
        using Kind = FastJson::NumberText::Kind;
        if (a->kind != b->kind) return false;
        if (a->kind == Kind::integer) return a->integer == b->integer;
        if (a->kind == Kind::unsignedInteger) return a->unsignedInteger == b->unsignedInteger;
        // Compares the bits, since == takes -0.0 and 0.0 for equal and would miss a lost sign.
        return std::bit_cast<uint64_t>(a->real) == std::bit_cast<uint64_t>(b->real);
    };
    // Includes both sides of the integer limits and values that force rounding. Above 2^53 doubles
    // are 2 apart, so 9007199254740992.5 goes down to 9007199254740992 and 9007199254740993.5 up
    // to 9007199254740994.
    std::vector<std::string> texts{"0", "-0", "-0.0", "0.5", "-0.5", "1762560180.25", "51.24552378646927",
                                   "9007199254740992.5", "9007199254740993.5", "0.1", "0.30000000000000004",
                                   "1234567890.1234567", "0.0000000000000000000001", "0.00000000000000000000001",
                                   "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                   "-9223372036854775809", "9999999999999999999", "18446744073709551615",
                                   "18446744073709551616", "99999999999999999999", "1e5", "1E-5", "12.5e-1",
                                   "4.9e-324", "1.7976931348623157e308"};
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937_64 random(35);
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        // Up to 24 digits, more than the 20 of the largest 64-bit number, so whole numbers that
        // only fit a double turn up too.
        const uint64_t digits = 1 + random() % 24;
        // A point is written only before digits 1 to digits - 1, so never first or last, which
        // JSON forbids. With 3 digits, 1 and 2 give forms like 4.07 and 40.7, while 0, 3 and 4
        // give a whole number.
        const uint64_t point = random() % (digits + 2);
        for (uint64_t d = 0; d < digits; ++d) {
            if (d == point && d > 0) text += '.';
            // Keeps out leading zeros such as 05, which JSON does not allow. A first digit of 0 is
            // possible only when it stands alone or right before the point, as in 0.5.
            const uint64_t digit = d == 0 && digits > 1 && point != 1 ? 1 + random() % 9 : random() % 10;
            text += static_cast<char>('0' + digit);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const auto read = FastJson::number(text.data(), text.size());
        // same yields only true or false, so the text is printed to show which number differed.
        EXPECT_TRUE(same(read, reference(text))) << text;
    }
}

}  // namespace
