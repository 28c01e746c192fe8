// Lag events and culprits: their JSON form (round trips, lenient reads of damaged records, writes
// that refuse numbers JSON cannot hold), categories, counts and their texts.

#include "lag/LagEvent.h"
#include "lag/support/LagTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <map>

using namespace lagtest;

namespace {

// JSON has no literal for NaN or infinity. Being at namespace scope, both constants can be used in
// the captureless lambdas of the damage table below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The tests copy this event and change single fields, and several expectations repeat its numbers:
// WrittenForm needs the average of 95.5 and a first culprit of 1.5 GiB, the damage table needs a
// culprit at index 1, and the count test needs a kind that counts as a slowdown. Change a value
// here and those must follow.
LagEvent cpuEvent() {
    return LagEvent(QUuid::fromString(QStringLiteral("{6f1c2b9e-3d4a-4f5b-8c7d-1e2f3a4b5c6d}")), at(0.123),
                    LagEventKind::cpuSpike, 2, 97.5, MemoryPressureLevel::warning, 1.25, 0.5, 12,
                    {LagCulprit(QStringLiteral("Safari"), 412, 9, 61.5, 3 * kGiB / 2, true),
                     LagCulprit(QStringLiteral("com.apple.WebKit"), 977, 4, 20.25, 800 * kMiB, false),
                     LagCulprit(QStringLiteral("#unknown-process"), -1, 1, 0, 0, false)},
                    95.5);
}

// The event as it leaves a file and comes back: compact text, parsed again.
std::optional<LagEvent> throughText(const LagEvent& event) {
    // A refused write becomes an empty result, so the caller's ASSERT_TRUE reports it instead of
    // an empty optional being dereferenced.
    const auto json = event.toJson();
    if (!json) return std::nullopt;
    // Going through bytes matters: handing the QJsonObject straight to fromJson would skip number
    // formatting and parsing, and digits lost there would go unnoticed.
    const QByteArray text = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    return LagEvent::fromJson(QJsonDocument::fromJson(text).object());
}

TEST(LagEventJson, RoundTripsKeepEveryField) {
    LagEvent swap = cpuEvent();
    swap.kind = LagEventKind::swapJump;
    // An absent average must come back absent, not as 0.
    swap.avgCPU.reset();
    // Values at the edges of their types. The int64 maximum, 2^63 - 1, would round to 2^63 if it
    // passed through a double. The footprint is 2^64 - 2048, the largest double below 2^64, so it
    // is beyond int64 yet exact as a double.
    swap.culprits = {LagCulprit(QStringLiteral("huge"), std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int64_t>::max(), 1e-9, 18446744073709549568ull, true)};
    LagEvent pressure = cpuEvent();
    pressure.kind = LagEventKind::memoryPressure;
    pressure.pressure = MemoryPressureLevel::critical;
    pressure.culprits.clear();
    // Times are written as seconds, so this one is -0.001 and must read back as -1 ms, not be cut
    // to 0.
    pressure.t = QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC);  // before 1970

    for (const LagEvent& event : {cpuEvent(), swap, pressure}) {
        SCOPED_TRACE(rawValue(event.kind).toStdString());
        const auto back = throughText(event);
        // Guards the dereference below. A failure here leaves the whole test, so the events after
        // it are not tried; the trace above tells which kind it was.
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, event);
    }
}

// Pins key names, units and the id's form. Round trips alone would still pass if writer and reader
// changed together, while files already saved would stop reading correctly.
TEST(LagEventJson, WrittenForm) {
    const QJsonObject json = *cpuEvent().toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2B9E-3D4A-4F5B-8C7D-1E2F3A4B5C6D"));
    // Seconds since 1970 with the milliseconds as a fraction. Doubles of this size are about
    // 2.4e-7 apart, so the few units of rounding allowed here stay far below a millisecond.
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("t")).toDouble(), 1772355900.123);
    EXPECT_EQ(json.value(QStringLiteral("kind")).toString(), QStringLiteral("cpuSpike"));
    EXPECT_EQ(json.value(QStringLiteral("pressure")).toInteger(), 2);
    EXPECT_EQ(json.value(QStringLiteral("avgCPU")).toDouble(), 95.5);
    // Ten keys that are written for any event plus avgCPU, which is set here. A new field in the
    // JSON has to be counted here.
    EXPECT_EQ(json.size(), 11);
    const QJsonObject culprit = json.value(QStringLiteral("culprits")).toArray().at(0).toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order they were
    // inserted in.
    EXPECT_EQ(culprit.keys(), (QStringList{QStringLiteral("cpuPercent"), QStringLiteral("footprintBytes"),
                                           QStringLiteral("isApp"), QStringLiteral("name"),
                                           QStringLiteral("processCount"), QStringLiteral("rootPID")}));
    EXPECT_EQ(culprit.value(QStringLiteral("footprintBytes")).toInteger(), 1610612736);

    LagEvent bare = cpuEvent();
    bare.avgCPU.reset();
    bare.culprits.clear();
    const QJsonObject bareJson = *bare.toJson();
    EXPECT_FALSE(bareJson.contains(QStringLiteral("avgCPU")));  // no key, not null
    // toArray() gives an empty array for a missing key too, so only isArray() proves that the key
    // was written.
    EXPECT_TRUE(bareJson.value(QStringLiteral("culprits")).isArray());
    EXPECT_TRUE(bareJson.value(QStringLiteral("culprits")).toArray().isEmpty());
}

// Qt writes a non-finite double as null, which would lose the value without a word. toJson returns
// nothing instead, and one bad culprit fails the whole event rather than being left out.
TEST(LagEventJson, NumbersJsonCannotHoldFailTheWrite) {
    struct Row {
        const char* what;
        void (*damage)(LagEvent&);
    };
    const Row rows[] = {
        {"cpu NaN", [](LagEvent& e) { e.cpuPercent = kNaN; }},
        {"swap infinite", [](LagEvent& e) { e.swapUsedGB = kInf; }},
        {"delta -infinite", [](LagEvent& e) { e.swapDeltaGB = -kInf; }},
        {"duration NaN", [](LagEvent& e) { e.durationSeconds = kNaN; }},
        {"average NaN", [](LagEvent& e) { e.avgCPU = kNaN; }},
        {"culprit NaN", [](LagEvent& e) { e.culprits[1].cpuPercent = kNaN; }},
        {"no time", [](LagEvent& e) { e.t = QDateTime(); }},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row, so that a refusal can only come from that row's damage.
        LagEvent event = cpuEvent();
        row.damage(event);
        EXPECT_FALSE(event.toJson()) << row.what;
    }
    EXPECT_FALSE(LagCulprit(QStringLiteral("x"), 1, 1, kInf, 0, false).toJson());
}

// Maps each case name in the fixture to its damaged event. Looking up a name the fixture lacks
// inserts a null value, which fromJson refuses as well, so the names used in the tests must match
// the fixture exactly.
std::map<QString, QJsonValue> damagedCases() {
    QFile file(fixture(QStringLiteral("damaged_events.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<QString, QJsonValue> cases;
    for (const QJsonValue& row : QJsonDocument::fromJson(file.readAll()).array())
        cases[row[QStringLiteral("case")].toString()] = row[QStringLiteral("event")];
    // Five cases that cannot be read and four that can. An unopened file, a parse failure or two
    // cases sharing a name would all show up as a smaller count.
    EXPECT_EQ(cases.size(), 9u);
    return cases;
}

// Time and kind are the fields an event cannot do without: a missing or mistyped time, or a kind
// that does not match exactly, fails the read and fills in the error text.
TEST(LagEventJson, DamagedEventsThatCannotBeRead) {
    auto cases = damagedCases();
    for (const char* name : {"not an object", "no t", "t as text", "unknown kind", "kind in other case"}) {
        QString error;
        EXPECT_FALSE(LagEvent::fromJson(cases[QString::fromUtf8(name)], &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    // Also shows that the error pointer may be left out.
    EXPECT_FALSE(LagEvent::fromJson(QJsonValue(QJsonValue::Null)));
    // The kind is valid and 1e300 is a finite number, so the refusal comes from the time being far
    // beyond what milliseconds in 64 bits can hold.
    EXPECT_FALSE(LagEvent::fromJson(QJsonObject{{QStringLiteral("t"), 1e300}, {QStringLiteral("kind"), "cpuSpike"}}));
}

// Apart from time and kind, a field that is missing or of the wrong type does not fail the event:
// severity becomes 1, pressure normal, numbers 0, and the average and culprits stay empty.
TEST(LagEventJson, DamagedFieldsTakeTheirDefaults) {
    auto cases = damagedCases();

    const auto bare = LagEvent::fromJson(cases[QStringLiteral("bare")]);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->t, at(0.25));
    EXPECT_EQ(bare->kind, LagEventKind::memoryPressure);
    EXPECT_EQ(bare->severity, 1);
    EXPECT_EQ(bare->pressure, MemoryPressureLevel::normal);
    EXPECT_EQ(bare->cpuPercent, 0);
    EXPECT_TRUE(bare->culprits.empty());
    EXPECT_FALSE(bare->avgCPU);
    // No id: a fresh one on every read.
    EXPECT_FALSE(bare->id.isNull());
    // An event stored without an id therefore cannot be matched by id between two reads.
    EXPECT_NE(bare->id, LagEvent::fromJson(cases[QStringLiteral("bare")])->id);

    const auto wrong = LagEvent::fromJson(cases[QStringLiteral("wrong types")]);
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->id.isNull());
    EXPECT_EQ(wrong->kind, LagEventKind::swapJump);
    EXPECT_EQ(wrong->severity, 1);
    EXPECT_EQ(wrong->pressure, MemoryPressureLevel::normal);  // 3 is no level
    EXPECT_EQ(wrong->cpuPercent, 0);
    EXPECT_EQ(wrong->swapUsedGB, 0);
    EXPECT_EQ(wrong->swapDeltaGB, 0);
    EXPECT_EQ(wrong->durationSeconds, 0);
    EXPECT_FALSE(wrong->avgCPU);
    EXPECT_TRUE(wrong->culprits.empty());

    // An unreadable entry costs the event its whole culprit list, but the event itself still
    // reads. Culprits that are objects with odd fields are kept instead, as the next test shows.
    const auto withNumber = LagEvent::fromJson(cases[QStringLiteral("culprits with a number")]);
    ASSERT_TRUE(withNumber);
    EXPECT_TRUE(withNumber->culprits.empty());  // read as a whole
}

TEST(LagEventJson, OddCulpritsReadLeniently) {
    const auto event = LagEvent::fromJson(damagedCases()[QStringLiteral("odd culprits")]);
    ASSERT_TRUE(event);
    EXPECT_EQ(uuidText(event->id), QStringLiteral("6F1C2B9E-3D4A-4F5B-8C7D-1E2F3A4B5C6D"));
    EXPECT_EQ(event->pressure, MemoryPressureLevel::warning);
    EXPECT_EQ(event->severity, 2);
    EXPECT_FALSE(event->avgCPU);  // null

    // The first entry is all defaults: the unknown-process marker, root PID 0, one process, no CPU
    // or memory, not an app. The third keeps 10^19 bytes, which is above the int64 maximum of
    // about 9.22 * 10^18, so footprints must be read over the full unsigned range; 2^64 no longer
    // fits and becomes 0, not the maximum.
    const std::vector<LagCulprit> expected{
        LagCulprit(QStringLiteral("#unknown-process"), 0, 1, 0, 0, false),
        LagCulprit(QStringLiteral("#unknown-process"), 0, 1, 1.5, 0, false),
        LagCulprit(QStringLiteral("com.apple.WebKit"), -7, 4, 0, 10000000000000000000ull, true),
        LagCulprit(QStringLiteral("com.apple.WebKit"), 0, 1, 0, 0, false),  // 2^64 is out of range
    };
    EXPECT_EQ(event->culprits, expected);
    EXPECT_FALSE(LagCulprit::fromJson(QJsonValue(QStringLiteral("Safari"))));
}

TEST(LagEventKinds, RawValuesAndCategories) {
    // A kind that is not recognised gives an empty optional, which never equals a kind, so this
    // also fails when a listed kind has no way back from its text.
    for (const LagEventKind kind : allLagEventKinds) EXPECT_EQ(fromRawLagEventKind(rawValue(kind)), kind);
    EXPECT_FALSE(fromRawLagEventKind(QStringLiteral("cpuspike")));
    for (const LagEventCategory category : allLagEventCategories)
        EXPECT_EQ(fromRawLagEventCategory(rawValue(category)), category);
    EXPECT_EQ(rawValue(LagEventCategory::memoryTight), QStringLiteral("memoryTight"));

    struct Row {
        LagEventKind kind;
        MemoryPressureLevel pressure;
        int64_t severity;
        LagEventCategory expected;
    };
    using enum LagEventCategory;
    // Memory pressure is the only kind here whose category varies: critical pressure or severity 2
    // makes it a slowdown, while a warning at severity 1 is memoryTight. A swap jump stays
    // memoryTight even when critical with severity 2.
    const Row rows[] = {
        {LagEventKind::cpuSpike, MemoryPressureLevel::normal, 1, slowdown},
        {LagEventKind::memoryPressure, MemoryPressureLevel::warning, 1, memoryTight},
        {LagEventKind::memoryPressure, MemoryPressureLevel::warning, 2, slowdown},
        {LagEventKind::memoryPressure, MemoryPressureLevel::critical, 1, slowdown},
        {LagEventKind::swapJump, MemoryPressureLevel::critical, 2, memoryTight},
    };
    for (const auto& row : rows) {
        // The row replaces all three fields, because cpuEvent() itself comes with warning pressure
        // and severity 2.
        LagEvent event = cpuEvent();
        event.kind = row.kind;
        event.pressure = row.pressure;
        event.severity = row.severity;
        EXPECT_EQ(event.category(), row.expected) << rawValue(row.kind).toStdString() << " " << row.severity;
    }
}

TEST(LagEventCounts, CountByCategoryWithTexts) {
    LagEvent tight = cpuEvent();
    tight.kind = LagEventKind::swapJump;
    const std::vector<LagEvent> events{cpuEvent(), tight, tight};
    const LagEventCounts counts(events);
    // The slowdown count comes first: one CPU spike, then two swap jumps as tight memory.
    EXPECT_EQ(counts, LagEventCounts(1, 2));
    EXPECT_EQ(counts.total(), 3);
    EXPECT_EQ(LagEventCounts(std::vector<LagEvent>{}), LagEventCounts(0, 0));

    {
        Language chinese(AppLanguage::zhHans);
        EXPECT_EQ(LagEventCounts().text().resolved(), QStringLiteral("卡顿 0 次 · 内存吃紧 0 次"));
    }
    Language english(AppLanguage::en);
    // Each number picks its own singular or plural, and 0 takes the plural in English.
    EXPECT_EQ(counts.text().resolved(), QStringLiteral("1 slowdown · 2 memory squeezes"));
    EXPECT_EQ(LagEventCounts(0, 1).text().resolved(), QStringLiteral("0 slowdowns · 1 memory squeeze"));
}

TEST(LagCulpritTexts, SummariesAndNames) {
    Language chinese(AppLanguage::zhHans);
    struct Row {
        const char* name;
        double cpu;
        uint64_t bytes;
        const char* expected;
    };
    // The CPU part appears from 1% on: 0.99 leaves it out, and so does NaN. Shares are rounded
    // (37.4 gives 37) and not capped at 100. Sizes show one decimal in GB and whole numbers in MB.
    const Row rows[] = {
        {"Safari", 37.4, 3 * kGiB / 2, "Safari 共 1.5GB · CPU 37%"},
        {"Safari", 0.99, 300 * kMiB, "Safari 共 300MB"},
        {"Safari", 1, 300 * kMiB, "Safari 共 300MB · CPU 1%"},
        {"Safari", kNaN, 0, "Safari 共 0MB"},
        {"#unknown-process", 250, kGiB, "未知进程 共 1.0GB · CPU 250%"},
        // Names from other programs are text, never a format or markup.
        {"%@ <b>x</b> %1$@ %.0f", 5, kMiB, "%@ <b>x</b> %1$@ %.0f 共 1MB · CPU 5%"},
    };
    for (const auto& row : rows) {
        const LagCulprit culprit(QString::fromUtf8(row.name), 1, 1, row.cpu, row.bytes, true);
        EXPECT_EQ(culprit.summary(), QString::fromUtf8(row.expected));
    }

    // The plain English name is treated like the unknown-process marker. It is translated when
    // displayName() is called, so the same record changes its text with the language.
    const auto legacy = LagCulprit::fromJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("Unknown process")}});
    EXPECT_EQ(legacy->displayName(), QStringLiteral("未知进程"));
    Language german(AppLanguage::de);
    EXPECT_EQ(legacy->displayName(), QStringLiteral("Unbekannter Prozess"));
    // 12.6 rounds up to 13, and the process identifier is replaced by a translated name.
    EXPECT_EQ(LagCulprit(QStringLiteral("com.apple.WebKit"), 1, 1, 12.6, 2 * kGiB, false).summary(),
              QStringLiteral("WebKit-Webinhalte belegt 2.0GB · CPU 13%"));
}

TEST(LagCulpritRecords, FromFamilyAndHash) {
    const AppFamily source = family("Code", 42.5, 5 * kGiB, true, 4242);
    const LagCulprit culprit(source);
    EXPECT_EQ(culprit, LagCulprit(QStringLiteral("Code"), 4242, 1, 42.5, 5 * kGiB, true));
    // Equal culprits must hash alike, or hashed containers would not find them.
    EXPECT_EQ(qHash(culprit), qHash(LagCulprit(source)));
    LagCulprit other = culprit;
    // Only isApp differs, so equality has to take it into account.
    other.isApp = false;
    EXPECT_NE(culprit, other);
}

}  // namespace
