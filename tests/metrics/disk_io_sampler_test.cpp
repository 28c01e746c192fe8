/*
 * Checks how cumulative per-disk byte counters turn into read and write rates. The fixture feeds
 * the counters through a fake device source and gives the sampler explicit time points, so
 * intervals are exact and no test has to wait. A sample is measured against a baseline left by an
 * earlier one, so the order of setTotals and sampleAt calls inside a test matters. The last two
 * tests cover the rate value and its text form and need no fixture.
 */
#include "metrics/DiskIOSampler.h"
#include "platform/fake/FakeDeviceStats.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Clock = DiskIOSampler::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

class DiskIOSampling : public testing::Test {
protected:
    platform::FakeDeviceStats devices;
    // Initialised from devices, so it must stay declared after it: members are constructed in
    // declaration order.
    DiskIOSampler sampler{devices};
    const Clock::time_point t0 = Clock::time_point(std::chrono::hours(1));

    void setTotals(uint64_t read, uint64_t written) {
        devices.setBlockDevices({{QStringLiteral("nvme0n1"), read, written}});
    }
    DiskIORate sampleAt(Clock::duration after) { return sampler.sample(t0 + after); }
};

TEST_F(DiskIOSampling, FirstSampleOnlyRecordsTheBaseline) {
    setTotals(1000, 2000);
    EXPECT_EQ(sampleAt(seconds(0)), DiskIORate::zero);
    setTotals(3000, 2500);
    // (3000 - 1000) / 2 s = 1000 and (2500 - 2000) / 2 s = 250 bytes per second.
    EXPECT_EQ(sampleAt(seconds(2)), DiskIORate(1000, 250));
}

TEST_F(DiskIOSampling, SumsAllDisks) {
    devices.setBlockDevices({{QStringLiteral("sda"), 100, 100}, {QStringLiteral("nvme0n1"), 100, 100}});
    sampleAt(seconds(0));
    devices.setBlockDevices({{QStringLiteral("sda"), 600, 100}, {QStringLiteral("nvme0n1"), 600, 400}});
    EXPECT_EQ(sampleAt(seconds(1)), DiskIORate(1000, 300));
}

TEST_F(DiskIOSampling, ACallWithin50msKeepsTheOldBaseline) {
    setTotals(1000, 1000);
    sampleAt(seconds(0));
    setTotals(1500, 1000);
    EXPECT_EQ(sampleAt(milliseconds(30)), DiskIORate::zero);
    // Exactly 50 ms still counts as too short.
    EXPECT_EQ(sampleAt(milliseconds(50)), DiskIORate::zero);
    setTotals(4000, 2000);
    // 4000 - 1000 = 3000. Had the 30 ms call moved the baseline to 1500, the read rate would be
    // about 2577.
    EXPECT_EQ(sampleAt(seconds(1)), DiskIORate(3000, 1000));  // over the whole second
}

TEST_F(DiskIOSampling, ACounterGoingDownOrAStaleClockResetsTheBaseline) {
    setTotals(5000, 5000);
    sampleAt(seconds(10));
    setTotals(100, 9000);  // read fell (a disk went away), write rose
    // One falling counter voids both rates, so the 4000 bytes written are not reported either; 100
    // and 9000 become the new baseline.
    EXPECT_EQ(sampleAt(seconds(11)), DiskIORate::zero);
    setTotals(1100, 9500);
    EXPECT_EQ(sampleAt(seconds(12)), DiskIORate(1000, 500));

    setTotals(2100, 9500);
    EXPECT_EQ(sampleAt(seconds(12)), DiskIORate::zero);  // the clock did not advance
    setTotals(2200, 9600);
    EXPECT_EQ(sampleAt(seconds(5)), DiskIORate::zero);   // an older reading that took the lock late
    setTotals(2700, 9600);
    EXPECT_EQ(sampleAt(seconds(6)), DiskIORate(500, 0));  // measured from the stale reading it kept
}

TEST_F(DiskIOSampling, NoCountersMeansNoRate) {
    sampleAt(seconds(0));
    EXPECT_EQ(sampleAt(seconds(1)), DiskIORate::zero);
    setTotals(0, 0);
    EXPECT_EQ(sampleAt(seconds(2)), DiskIORate::zero);
    setTotals(4096, 0);  // the zero baseline gives nothing even now
    EXPECT_EQ(sampleAt(seconds(3)), DiskIORate::zero);
    setTotals(8192, 0);
    EXPECT_EQ(sampleAt(seconds(4)), DiskIORate(4096, 0));
}

TEST(DiskIORateValue, ClampsToNonNegative) {
    const DiskIORate rate(-3, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rate.readBytesPerSec, 0);
    EXPECT_EQ(rate.writeBytesPerSec, 0);
    EXPECT_EQ(DiskIORate(5, 7).writeBytesPerSec, 7);
}

TEST(DiskIORateText, UnitBoundaries) {
    const std::pair<double, const char*> rows[] = {
        {-1, "0 KB/s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 KB/s"},
        {1023, "0 KB/s"},
        {1024, "1 KB/s"},
        {1600, "2 KB/s"},
        {2560, "2 KB/s"},          // exactly 2.5 KB: halves go to even, as printf does
        {1048575, "1024 KB/s"},
        {1048576, "1.0 MB/s"},
        {1073741823, "1024.0 MB/s"},
        {1073741824, "1.0 GB/s"},
    };
    // The unit is picked before rounding, which is why 1048575 gives 1024 KB/s and not 1.0 MB/s.
    for (const auto& [rate, text] : rows) EXPECT_EQ(DiskIOSampler::formatRate(rate), QString::fromLatin1(text)) << rate;
}

}  // namespace
