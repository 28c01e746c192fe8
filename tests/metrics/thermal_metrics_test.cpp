/*
 * Checks the path from a platform thermal state to the status shown to the user: a sensor reports
 * a state, ThermalMetrics::current maps it to a pressure level, and that level selects a title and
 * an advice text. The mapping is driven through a fake sensor that can be set to any state, and
 * once through the Linux sensor reading a fixture directory. The levels' raw strings and hashing
 * are tested separately.
 */
#include "metrics/ThermalMetrics.h"
#include "platform/fake/FakeThermalSensor.h"
#include "platform/linux/LinuxThermalSensor.h"

#include <gtest/gtest.h>

#include <QSet>
#include <unordered_set>

namespace {

using platform::ThermalState;

LocalizedText key(const char* k) { return LocalizedText::key(QString::fromUtf8(k)); }

TEST(ThermalPressureLevel, RawValuesAreExact) {
    // Must hold one entry per level, in the order of allThermalPressureLevels, because the loop
    // pairs the two by index and takes its bound from the other array.
    const char* raws[] = {"nominal", "fair", "serious", "critical"};
    for (size_t i = 0; i < allThermalPressureLevels.size(); ++i) {
        EXPECT_EQ(rawValue(allThermalPressureLevels[i]), QString::fromUtf8(raws[i]));
        EXPECT_EQ(fromRawThermalPressureLevel(QString::fromUtf8(raws[i])), allThermalPressureLevels[i]);
    }
    // Parsing is exact: a different case, a leading space, an empty string or an unknown word
    // gives no level and no default.
    for (const char* raw : {"Fair", "NOMINAL", " serious", "", "hot"}) {
        EXPECT_EQ(fromRawThermalPressureLevel(QString::fromUtf8(raw)), std::nullopt) << raw;
    }
    // QSet and unordered_set find their hash functions by different routes, so both are exercised.
    const QSet<ThermalPressureLevel> q(allThermalPressureLevels.begin(), allThermalPressureLevels.end());
    const std::unordered_set<ThermalPressureLevel> s(allThermalPressureLevels.begin(), allThermalPressureLevels.end());
    EXPECT_EQ(q.size(), 4);
    EXPECT_EQ(s.size(), 4u);
}

TEST(ThermalMetrics, StatusTextsPerLevel) {
    struct Case {
        ThermalPressureLevel level;
        const char* title;
        const char* advice;
    };
    const Case cases[] = {
        {ThermalPressureLevel::nominal, "机身温度正常", "散热良好，核心性能满血释放"},
        {ThermalPressureLevel::fair, "运行轻度发热", "当前负载略高，风扇可能轻微介入"},
        {ThermalPressureLevel::serious, "机身明显发热", "系统已触发温度控制，轻度降频保护中"},
        {ThermalPressureLevel::critical, "严重过热限频", "温度过高，请注意保持通风散热或暂缓重度任务"},
    };
    for (const auto& c : cases) {
        const ThermalStatus status = ThermalMetrics::status(c.level);
        EXPECT_EQ(status, (ThermalStatus{c.level, key(c.title), key(c.advice)})) << c.title;
        EXPECT_EQ(status.isElevated(), c.level != ThermalPressureLevel::nominal);
        EXPECT_EQ(status, ThermalMetrics::status(c.level));
    }
    EXPECT_NE(ThermalMetrics::status(ThermalPressureLevel::fair), ThermalMetrics::status(ThermalPressureLevel::serious));
}

TEST(ThermalMetrics, PlatformStatesOutsideTheKnownFourAreNominal) {
    struct Case {
        int state;
        ThermalPressureLevel level;
    };
    // The states are plain ints so that the table can hold 4 and -1, one step outside the known
    // range on each side. Both must fall back to nominal.
    const Case cases[] = {
        {0, ThermalPressureLevel::nominal}, {1, ThermalPressureLevel::fair},
        {2, ThermalPressureLevel::serious}, {3, ThermalPressureLevel::critical},
        {4, ThermalPressureLevel::nominal}, {-1, ThermalPressureLevel::nominal},
    };
    platform::FakeThermalSensor sensor;
    for (const auto& c : cases) {
        // The same sensor is changed on each pass, so current has to read it anew every time; a
        // remembered status would fail from the second row on.
        sensor.setThermalState(static_cast<ThermalState>(c.state));
        EXPECT_EQ(ThermalMetrics::current(sensor), ThermalMetrics::status(c.level)) << c.state;
    }
    // The last row left the sensor at -1, so this is the title of the fallback.
    EXPECT_EQ(ThermalMetrics::current(sensor).title, key("机身温度正常"));
}

TEST(ThermalMetrics, FromSysfsFixture) {
    // VANTORIX_FIXTURES is a string from the build. Wrapping it in std::string lets + append the
    // subdirectory.
    platform::LinuxThermalSensor hot(std::string(VANTORIX_FIXTURES) + "/thermal/hot");
    EXPECT_EQ(ThermalMetrics::current(hot).title, key("机身明显发热"));
}

}  // namespace
