#include "metrics/EngineSamplers.h"
#include "metrics/NetworkMetrics.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

InterfaceCounters nic(const char* name, uint64_t in, uint64_t out, bool up = true, bool physical = true,
                      bool loopback = false) {
    return {QString::fromLatin1(name), up, loopback, physical, in, out};
}

TEST(NetworkCounting, WhichInterfacesCount) {
    struct Row {
        InterfaceCounters counters;
        bool counts;
    };
    const Row rows[] = {
        {nic("wlp2s0", 0, 0), true},
        {nic("eth0", 0, 0), true},
        {nic("enp3s0", 0, 0), true},
        {nic("wwan0", 0, 0), true},
        {nic("lo", 0, 0, true, false, true), false},
        {nic("en0", 0, 0, true, true, true), false},  // a loopback with a device is still loopback
        {nic("eth1", 0, 0, false), false},            // down
        {nic("docker0", 0, 0, true, false), false},   // virtual: bridges, tunnels, veths
        {nic("tun0", 0, 0, true, false), false},
    };
    for (const Row& r : rows) EXPECT_EQ(NetworkMetrics::countsTowardTotal(r.counters), r.counts) << r.counters.name.toStdString();
}

TEST(NetworkCounting, TotalsSumOnlyCountingInterfacesAndWrap) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const std::vector<InterfaceCounters> list{nic("eth0", 100, 10), nic("lo", 5000, 5000, true, false, true),
                                              nic("wlp2s0", 50, 20), nic("docker0", 7000, 7000, true, false),
                                              nic("eth1", 9000, 9000, false)};
    EXPECT_EQ(NetworkMetrics::totals(list), (NetTotals{150, 30}));
    EXPECT_EQ(NetworkMetrics::totals({}), (NetTotals{0, 0}));
    EXPECT_EQ(NetworkMetrics::totals({nic("eth0", max, 1), nic("eth1", 2, 1)}), (NetTotals{1, 2}));
}

TEST(NetworkRate, FromTotals) {
    for (double seconds : {0.0, -1.0, kInf, kNaN})
        EXPECT_EQ(NetworkMetrics::rate(NetTotals{0, 0}, NetTotals{100, 100}, seconds), NetRate::zero) << seconds;
    EXPECT_EQ(NetworkMetrics::rate(NetTotals{1000, 1000}, NetTotals{3000, 1500}, 2), (NetRate{1000, 250}));
    // Each direction on its own: a counter that went backwards gives 0 only there.
    EXPECT_EQ(NetworkMetrics::rate(NetTotals{1000, 1000}, NetTotals{500, 3000}, 1), (NetRate{0, 2000}));
}

TEST(NetworkRate, PerInterfaceDeltasIgnoreInterfacesThatCameOrWent) {
    // wlp2s0 was down in the first reading and is back up with its lifetime counters: summed totals
    // would read its whole counter as one second's traffic.
    const std::vector<InterfaceCounters> before{nic("eth0", 1000, 1000), nic("wlp2s0", 5000000000000, 900, false)};
    const std::vector<InterfaceCounters> after{nic("eth0", 2000, 3000), nic("wlp2s0", 5000000000100, 950)};
    EXPECT_GT(NetworkMetrics::rate(NetworkMetrics::totals(before), NetworkMetrics::totals(after), 1).downloadBytesPerSec,
              1e12);
    EXPECT_EQ(NetworkMetrics::rate(before, after, 1), (NetRate{1000, 2000}));

    // The other way: an interface that went away takes no traffic of the others with it.
    EXPECT_EQ(NetworkMetrics::rate(after, before, 1), NetRate::zero);
    const std::vector<InterfaceCounters> both{nic("eth0", 1000, 1000), nic("wlp2s0", 4000, 4000)};
    const std::vector<InterfaceCounters> ethOnly{nic("eth0", 3000, 2000)};
    EXPECT_EQ(NetworkMetrics::rate(both, ethOnly, 2), (NetRate{1000, 500}));

    // One interface's counters reset: only that interface's direction gives 0.
    const std::vector<InterfaceCounters> reset{nic("eth0", 1500, 1200), nic("wlp2s0", 10, 4400)};
    EXPECT_EQ(NetworkMetrics::rate(both, reset, 1), (NetRate{500, 600}));

    // Interfaces that never count stay out, even when present in both.
    const std::vector<InterfaceCounters> lo1{nic("lo", 0, 0, true, false, true)};
    const std::vector<InterfaceCounters> lo2{nic("lo", 9000, 9000, true, false, true)};
    EXPECT_EQ(NetworkMetrics::rate(lo1, lo2, 1), NetRate::zero);
    for (double seconds : {0.0, -1.0, kNaN}) EXPECT_EQ(NetworkMetrics::rate(both, reset, seconds), NetRate::zero);
}

TEST(NetworkRateText, UnitBoundaries) {
    const std::pair<double, const char*> rows[] = {
        {0, "0 KB/s"},
        {-5, "0 KB/s"},
        {kInf, "0 KB/s"},
        {kNaN, "0 KB/s"},
        {512, "0.5 KB/s"},
        {10239, "10.0 KB/s"},   // 9.999 KB: still one decimal, rounded up in the text
        {10240, "10 KB/s"},
        {10752, "10 KB/s"},     // exactly 10.5 KB: halves go to even, as printf does
        {1023.6 * 1024, "1024 KB/s"},
        {1048576, "1.0 MB/s"},
        {10485759, "10.0 MB/s"},
        {104857600, "100 MB/s"},
        {1073741823, "1024 MB/s"},
        {1073741824, "1.0 GB/s"},
        {2147483648, "2.0 GB/s"},
    };
    for (const auto& [rate, text] : rows) EXPECT_EQ(NetworkMetrics::formatRate(rate), QString::fromLatin1(text)) << rate;
}

QDateTime at(int minute, int second) {
    return QDateTime(QDate(2026, 3, 1), QTime(12, minute, second), Qt::UTC);
}

TEST(NetworkHistory, BucketsPerMinute) {
    NetHistory history;
    history.add(NetRate{100, 10}, at(0, 5));
    history.add(NetRate{300, 30}, at(0, 59));
    ASSERT_EQ(history.buckets.size(), 1u);
    EXPECT_EQ(history.buckets[0], (NetMinute{at(0, 0), 200, 20, 300, 2}));

    // A negative or NaN rate counts as a 0 sample.
    history.add(NetRate{kNaN, -7}, at(0, 30));
    EXPECT_EQ(history.buckets[0], (NetMinute{at(0, 0), 400.0 / 3, 40.0 / 3, 300, 3}));

    // A later minute appends, even with empty minutes between.
    history.add(NetRate{50, 5}, at(7, 0));
    ASSERT_EQ(history.buckets.size(), 2u);
    EXPECT_EQ(history.buckets[1].start, at(7, 0));

    // An earlier minute than the last bucket (the clock went back) changes nothing.
    const NetHistory before = history;
    history.add(NetRate{999, 999}, at(6, 59));
    EXPECT_EQ(history, before);

    EXPECT_EQ(history.downloadSeries(), (std::vector<double>{400.0 / 3, 50}));
    EXPECT_EQ(history.uploadSeries(), (std::vector<double>{40.0 / 3, 5}));
}

TEST(NetworkHistory, KeepsTheNewestSixtyMinutes) {
    NetHistory history;
    const QDateTime start = at(0, 30);
    for (int minute = 0; minute < 61; ++minute) history.add(NetRate{double(minute), 0}, start.addSecs(60 * minute));
    ASSERT_EQ(history.buckets.size(), 60u);
    EXPECT_EQ(history.buckets.front().downAvg, 1);
    EXPECT_EQ(history.buckets.front().start, at(1, 0));
    EXPECT_EQ(history.buckets.back().downAvg, 60);
}

// The engine's network sampler on a fake machine.
class NetworkSampling : public testing::Test {
protected:
    using Clock = EngineSamplerState::Clock;
    platform::FakePlatform fake;
    EngineSamplerState state;
    const Clock::time_point t0 = Clock::time_point(std::chrono::hours(1));

    void setInterfaces(std::vector<platform::NetworkInterface> list) { fake.devices->setNetworkInterfaces(std::move(list)); }
    NetworkSample sample(Clock::duration after, int wallSecond) {
        return ZQViviviEngine::sampleNetwork(fake.view(), state, t0 + after, at(0, wallSecond));
    }
};

platform::NetworkInterface device(const char* name, uint64_t in, uint64_t out, bool up = true) {
    return {QString::fromLatin1(name), up, false, true, in, out};
}

TEST_F(NetworkSampling, FirstReadingIsZeroThenRatesOverTheInterval) {
    setInterfaces({device("eth0", 1000, 500)});
    const NetworkSample first = sample(std::chrono::seconds(0), 0);
    EXPECT_EQ(first.rate, NetRate::zero);
    EXPECT_TRUE(first.history.buckets.empty());

    setInterfaces({device("eth0", 5000, 2500)});
    const NetworkSample second = sample(std::chrono::seconds(2), 2);
    EXPECT_EQ(second.rate, (NetRate{2000, 1000}));
    ASSERT_EQ(second.history.buckets.size(), 1u);
    EXPECT_EQ(second.history.buckets[0].samples, 1);
}

TEST_F(NetworkSampling, AnInterfaceComingBackMakesNoSpike) {
    setInterfaces({device("eth0", 1000, 1000), device("wlp2s0", 8000000000, 8000000000, false)});
    sample(std::chrono::seconds(0), 0);
    setInterfaces({device("eth0", 2000, 1500), device("wlp2s0", 8000000000, 8000000000)});
    EXPECT_EQ(sample(std::chrono::seconds(1), 1).rate, (NetRate{1000, 500}));
    // From now on it counts like any other.
    setInterfaces({device("eth0", 2000, 1500), device("wlp2s0", 8000000400, 8000000000)});
    EXPECT_EQ(sample(std::chrono::seconds(2), 2).rate, (NetRate{400, 0}));
}

TEST_F(NetworkSampling, AReadingNotNewerThanTheBaselineChangesNothing) {
    setInterfaces({device("eth0", 1000, 1000)});
    sample(std::chrono::seconds(10), 0);
    setInterfaces({device("eth0", 3000, 3000)});
    sample(std::chrono::seconds(12), 2);  // baseline 3000 at 12 s, one bucket
    const NetHistory history = state.netHistory;

    // An overlapping caller read earlier counters but took the lock later.
    setInterfaces({device("eth0", 2000, 2000)});
    for (auto when : {std::chrono::seconds(12), std::chrono::seconds(11)}) {
        const NetworkSample stale = sample(when, 3);
        EXPECT_EQ(stale.rate, NetRate::zero);
        EXPECT_EQ(stale.history, history);
        EXPECT_EQ(state.netHistory, history);
    }

    // The next reading still measures from the 12-second baseline.
    setInterfaces({device("eth0", 7000, 5000)});
    EXPECT_EQ(sample(std::chrono::seconds(14), 4).rate, (NetRate{2000, 1000}));
    EXPECT_EQ(state.netHistory.buckets[0].samples, 2);
}

}  // namespace
