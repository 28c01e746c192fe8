/*
 * Checks how process rows from several lists become one table: merged by PID, stripped of excluded
 * PIDs, filtered by a query, sorted by a key and cut to a limit. The tests build rows with only
 * the values they need, pass them to ProcessTableLogic::rows together with a set of accessor
 * functions, and reduce the result to its PIDs so that one comparison covers both content and
 * order. Two accessor sets are used, one with and one without disk and network, which shows the
 * defaults as well as the real values. Sort key raw values, the row limit and query matching are
 * also tested on their own.
 */
#include "metrics/ProcessTableLogic.h"
#include "metrics/SampleRecords.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ZQProcessInfo row(int64_t pid, const char* name, double cpu = 0, double mem = 0) {
    ZQProcessInfo r;
    r.pid = pid;
    r.user = QStringLiteral("user");
    r.displayName = QString::fromUtf8(name);
    r.cpu = cpu;
    r.mem = mem;
    return r;
}

// Filled by position: PID, name, CPU, memory. The last two have the same shape, so swapping them
// would compile and only show up as a wrong order. The accessors left out keep their defaults,
// which the sort tests expect to read as 0.
ProcessTableLogic::RowAccessors<ZQProcessInfo> basic() {
    return {[](const ZQProcessInfo& r) { return r.pid; }, [](const ZQProcessInfo& r) { return r.displayName; },
            [](const ZQProcessInfo& r) { return r.cpu; }, [](const ZQProcessInfo& r) { return r.mem; }};
}

ProcessTableLogic::RowAccessors<ZQProcessInfo> full() {
    auto get = basic();
    get.disk = [](const ZQProcessInfo& r) { return r.diskBytesPerSec; };
    // The byte count is a uint64_t while this accessor yields a double, hence the cast. Above 2^53
    // neighbouring counts can become the same double, which then makes them a tie.
    get.cumulativeDisk = [](const ZQProcessInfo& r) { return static_cast<double>(r.diskCumulativeBytes); };
    get.network = [](const ZQProcessInfo& r) { return r.netBytesPerSec; };
    return get;
}

std::vector<int64_t> pids(const std::vector<ZQProcessInfo>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.pid);
    return out;
}

TEST(ProcessSortKey, RawValues) {
    // The round trip alone would still pass if the keys were renumbered, so the next line pins one
    // of them to its number. 4 and -1 lie just outside the valid range and must give no key.
    for (ProcessSortKey key : allProcessSortKeys) EXPECT_EQ(fromRawProcessSortKey(rawValue(key)), key);
    EXPECT_EQ(rawValue(ProcessSortKey::disk), 2);
    EXPECT_FALSE(fromRawProcessSortKey(4).has_value());
    EXPECT_FALSE(fromRawProcessSortKey(-1).has_value());
}

TEST(ProcessTableLogic, RowLimit) {
    EXPECT_EQ(ProcessTableLogic::rowLimit(QString()), 20);
    // A query of nothing but whitespace counts as no query and gets the short limit of 20; a
    // single real character raises it to 50.
    EXPECT_EQ(ProcessTableLogic::rowLimit(QStringLiteral(" \n\t ")), 20);
    EXPECT_EQ(ProcessTableLogic::rowLimit(QStringLiteral("a")), 50);
}

TEST(ProcessTableLogic, Matches) {
    struct Case {
        const char* query;
        const char* name;
        int64_t pid;
        bool matches;
    };
    // The query is trimmed first, and an empty one matches everything. If the rest parses as a
    // signed 64-bit integer, only PID equality counts: "-5" misses PID 5 even though the name
    // "x-5" contains it. Anything else is searched for inside the name, ignoring case and accents.
    // The largest int64_t is still a PID, while twenty nines overflow and become text.
    const Case cases[] = {
        {"", "anything", 1, true},
        {"  \n", "anything", 1, true},
        {"123", "123", 123, true},
        {"123", "app123", 5, false},            // an integer looks at the PID only
        {" 123 ", "x", 123, true},
        {"+123", "x", 123, true},
        {"-5", "x-5", 5, false},
        {"-5", "x", -5, true},
        {"12a", "v12a", 1, true},               // not an integer: names are searched
        {"+-5", "a+-5", 1, true},
        {"-", "a-b", 1, true},
        {"99999999999999999999", "id 99999999999999999999", 1, true},  // too long for an integer
        {"9223372036854775807", "x", 9223372036854775807, true},
        {"１２３", "１２３", 7, true},          // full-width digits are no integer
        {"cafe", "Café", 1, true},
        {"cafe", "CAFE", 1, true},
        {"CAFÉ", "le cafe", 1, true},
        {"café", "cafe\xcc\x81", 1, true},      // decomposed accent
        {"fire", "Firefox", 1, true},
        {"fox ", "Firefox", 1, true},           // the query is trimmed
        {"chrome", "Firefox", 1, false},
        {" a", " a", 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessTableLogic::matches(QString::fromUtf8(c.query), QString::fromUtf8(c.name), c.pid), c.matches)
            << "'" << c.query << "' in '" << c.name << "'";
    }
}

TEST(ProcessTableLogic, MergeExcludeFilterAndLimit) {
    // PIDs 1 and 4 each occur in two lists. PID 4 has the highest CPU value, so it would lead the
    // table if the exclusion failed.
    const std::vector<std::vector<ZQProcessInfo>> lists{
        {row(1, "Firefox", 10), row(2, "Terminal", 5)},
        {row(3, "Files", 1), row(4, "excluded", 99)},
        {row(1, "Firefox (from the third list)", 50), row(4, "excluded", 99), row(5, "Fire Alarm", 0)},
    };
    const QSet<int64_t> excluded{4};

    auto merged = ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QString(), 20, basic(), excluded);
    EXPECT_EQ(pids(merged), (std::vector<int64_t>{1, 2, 3, 5}));
    // PID 1 comes first with either 10 or 50 CPU, so the order cannot tell which duplicate was
    // kept; the name can.
    EXPECT_EQ(merged[0].displayName, QStringLiteral("Firefox"));  // the earliest list's row wins

    // "fi" is found in Firefox, Files and Fire Alarm but not in Terminal, and the CPU order 10, 1,
    // 0 survives the filter.
    EXPECT_EQ(pids(ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QStringLiteral("fi"), 20, basic(), excluded)),
              (std::vector<int64_t>{1, 3, 5}));
    // A PID query finds the row by PID whatever its name; an excluded PID never comes back.
    EXPECT_EQ(pids(ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QStringLiteral("2"), 20, basic(), excluded)),
              (std::vector<int64_t>{2}));
    EXPECT_TRUE(ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QStringLiteral("4"), 20, basic(), excluded).empty());

    // The cut comes after the sort, so a limit of 2 keeps the two busiest rows, with CPU 10 and 5.
    EXPECT_EQ(pids(ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QString(), 2, basic(), excluded)),
              (std::vector<int64_t>{1, 2}));
    // Zero and negative limits give an empty table. A negative limit converted to an unsigned size
    // would instead become huge and let every row through; the minimum value also cannot be
    // negated without overflow.
    for (int64_t limit : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        EXPECT_TRUE(ProcessTableLogic::rows(lists, ProcessSortKey::cpu, QString(), limit, basic()).empty());
    }
    EXPECT_TRUE(ProcessTableLogic::rows<ZQProcessInfo>({}, ProcessSortKey::cpu, QString(), 5, basic()).empty());
}

TEST(ProcessTableLogic, SortByValueThenPid) {
    const std::vector<ZQProcessInfo> rows{row(30, "a", 5, 1), row(10, "b", 5, 3), row(20, "c", kNaN, 2),
                                          row(40, "d", 0, kNaN), row(50, "e", 7, 2)};
    // 50 leads with 7, then 10 and 30 tie at 5 and go by ascending PID, then 20 (NaN) and 40 tie
    // at 0. Comparing a raw NaN would break the strict weak ordering that standard sorts require.
    EXPECT_EQ(pids(ProcessTableLogic::rows({rows}, ProcessSortKey::cpu, QString(), 20, basic())),
              (std::vector<int64_t>{50, 10, 30, 20, 40}));  // NaN sorts as 0
    // Memory values 3, 2, 2, 1 and NaN: 20 and 50 tie at 2 and fall back to PID order, and 40 goes
    // last as 0.
    EXPECT_EQ(pids(ProcessTableLogic::rows({rows}, ProcessSortKey::memory, QString(), 20, basic())),
              (std::vector<int64_t>{10, 20, 50, 30, 40}));
    // Without a network accessor every row is 0: PID order.
    EXPECT_EQ(pids(ProcessTableLogic::rows({rows}, ProcessSortKey::network, QString(), 20, basic())),
              (std::vector<int64_t>{10, 20, 30, 40, 50}));
}

TEST(ProcessTableLogic, SortByDiskPutsActiveRowsFirst) {
    auto disk = [](int64_t pid, double rate, uint64_t cumulative) {
        ZQProcessInfo r = row(pid, "x");
        r.diskBytesPerSec = rate;
        r.diskCumulativeBytes = cumulative;
        return r;
    };
    const std::vector<ZQProcessInfo> rows{
        disk(1, 0, 1'000'000'000),  // idle, large total
        disk(2, 5, 0),              // active
        disk(3, kNaN, 2'000'000'000),  // not a number: idle
        disk(4, -3, 10),            // negative: idle
        disk(5, 5, 0),              // same rate as 2
        disk(6, 100, 0),
        disk(7, 0, 10),             // same total as 4
    };
    // Active rows come first by rate: 6 at 100, then 2 and 5 tied at 5. The idle ones follow by
    // cumulative bytes: 3 with 2 billion, 1 with 1 billion, then 4 and 7 tied at 10. Rows 2 and 5
    // have a total of 0 and still precede row 3, so a total never outranks a positive rate.
    EXPECT_EQ(pids(ProcessTableLogic::rows({rows}, ProcessSortKey::disk, QString(), 20, full())),
              (std::vector<int64_t>{6, 2, 5, 3, 1, 4, 7}));
    // With the default disk accessors every row is idle with no total: PID order.
    EXPECT_EQ(pids(ProcessTableLogic::rows({rows}, ProcessSortKey::disk, QString(), 3, basic())),
              (std::vector<int64_t>{1, 2, 3}));

    // Network reads its own accessor.
    std::vector<ZQProcessInfo> net{row(1, "a"), row(2, "b")};
    // The rate goes to the higher PID, so the expected order differs from the plain PID order that
    // an unread accessor would give.
    net[1].netBytesPerSec = 10;
    EXPECT_EQ(pids(ProcessTableLogic::rows({net}, ProcessSortKey::network, QString(), 20, full())),
              (std::vector<int64_t>{2, 1}));
}

}  // namespace
