// The label's value types and texts: raw values, the older modes, battery symbols, compact rates,
// and the formatter's one-line label, drawn items and tray squares per metric and style.

#include "menubar/MenuBarMetric.h"
#include "menubar/MenuBarMetricFormatter.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// Checks the texts, symbols and tiles that the menu bar label and the tray show, mostly through
// tables of inputs with exact expected output. The tests take their readings from one sample,
// change a field or two where a case needs it, and pass it with a metric set to the functions
// under test. Rows list metrics out of display order on purpose, because the output order is fixed
// by the formatter. The two printers make failed comparisons readable; gtest finds them by
// argument-dependent lookup, so they stay at file scope, outside the unnamed namespace.
void PrintTo(const MenuBarRenderItem& item, std::ostream* os) {
    // An item without an icon prints as a dash, which keeps it apart from an item whose icon name
    // is merely empty.
    const auto icon = [](const std::optional<QString>& name) { return name ? name->toStdString() : std::string("-"); };
    if (const auto* s = std::get_if<MenuBarRenderItem::Single>(&item.value))
        *os << "single(" << icon(s->icon) << ", \"" << s->text.toStdString() << "\")";
    else if (const auto* k = std::get_if<MenuBarRenderItem::Stacked>(&item.value))
        *os << "stacked(" << icon(k->icon) << ", \"" << k->top.toStdString() << "\" / \"" << k->bottom.toStdString()
            << "\")";
}
// Quotes the text so that differences in spacing, such as one space against two between parts,
// show up in a failure message.
void PrintTo(const MenuBarLabel& label, std::ostream* os) {
    *os << "(" << label.icon.toStdString() << ", \"" << label.text.toStdString() << "\")";
}

namespace {

using M = MenuBarMetric;
using Mode = MenuBarDisplayMode;
using Items = std::vector<MenuBarRenderItem>;
namespace F = MenuBarMetricFormatter;
namespace Modes = MenuBarDisplayModes;

// The CPU symbol. It also appears wherever the formatter falls back to the CPU reading, so many
// rows without a CPU metric expect it.
const QString kEcg = QStringLiteral("waveform.path.ecg");
// The sample's 2048 bytes per second is 2 KiB, and the idle upload still prints as zero. Download
// comes first and two spaces separate the directions.
const QString kNet = QString::fromUtf8("↓ 2 K/s  ↑ 0 K/s");
const QString kDisk = QStringLiteral("R 1.5 M/s  W 0 K/s");

MenuBarRenderItem S(std::optional<QString> icon, const char* text) {
    return MenuBarRenderItem::single(std::move(icon), QString::fromUtf8(text));
}
MenuBarRenderItem K(std::optional<QString> icon, const char* top, const char* bottom) {
    return MenuBarRenderItem::stacked(std::move(icon), QString::fromUtf8(top), QString::fromUtf8(bottom));
}
// The parentheses at each call matter: written directly against a quote, u8 would be the
// language's UTF-8 literal prefix and not this function.
QString u8(const char* text) { return QString::fromUtf8(text); }

// cpu 37.4, mem 51.6, download 2048, upload 0, disk read 1.5 MiB/s, write 0, score 87, battery 80.
MenuBarValues sample(bool charging = false, std::optional<int64_t> battery = 80) {
    MenuBarValues v;
    // 37.4 and 51.6 lie on either side of a half, so the expected 37% and 52% show rounding to
    // nearest; cutting off the fraction would give 51%.
    v.cpuPercent = 37.4;
    v.memUsedPercent = 51.6;
    v.downloadBytesPerSec = 2048;
    v.uploadBytesPerSec = 0;
    // An empty value stands for a machine with no battery reading, which drives the fallback rows
    // in the tests below.
    v.batteryPercent = battery;
    v.isCharging = charging;
    v.healthScore = 87;
    v.diskReadBytesPerSec = 1572864;
    v.diskWriteBytesPerSec = 0;
    return v;
}

TEST(MenuBarValueTypes, RawValuesAreExact) {
    // Each listed value must survive the trip to its raw text and back, so two values sharing a
    // raw text, or one missing from the parser, fail here.
    for (const M m : allMenuBarMetrics) EXPECT_EQ(fromRawMenuBarMetric(rawValue(m)), m);
    for (const MenuBarStyle s : allMenuBarStyles) EXPECT_EQ(fromRawMenuBarStyle(rawValue(s)), s);
    for (const Mode m : allMenuBarDisplayModes) EXPECT_EQ(fromRawMenuBarDisplayMode(rawValue(m)), m);
    EXPECT_EQ(rawValue(MenuBarStyle::inline_), "inline");
    EXPECT_EQ(rawValue(M::healthScore), "healthScore");
    // Parsing is an exact match: different case, surrounding spaces, an empty string or another
    // spelling give no value, not a near match.
    for (const char* bad : {"CPU", " cpu", "cpu ", "", "health_score"}) EXPECT_FALSE(fromRawMenuBarMetric(bad)) << bad;
    EXPECT_FALSE(fromRawMenuBarStyle("Stacked"));
    EXPECT_FALSE(fromRawMenuBarDisplayMode("memory"));
    EXPECT_EQ(title(Mode::cpuAndMemory), LocalizedText::key(u8("CPU · 内存双显")));
    EXPECT_EQ(title(M::network), LocalizedText::key(u8("实时网速 (上下行)")));
}

TEST(MenuBarValueTypes, ModeFromMetricSets) {
    // Order and repeats don't count: {cpu, memory, cpu} is still cpuAndMemory. A set that no older
    // mode can express, such as memory alone or cpu with network, becomes cpuOnly, as does the
    // empty set.
    const struct {
        std::vector<M> metrics;
        Mode mode;
    } rows[] = {
        {{M::memory, M::cpu}, Mode::cpuAndMemory}, {{M::cpu, M::memory, M::cpu}, Mode::cpuAndMemory},
        {{}, Mode::cpuOnly},                       {{M::memory}, Mode::cpuOnly},
        {{M::cpu, M::network}, Mode::cpuOnly},     {{M::disk}, Mode::diskIO},
        {{M::battery, M::battery}, Mode::battery}, {{M::healthScore}, Mode::healthScore},
        {{M::network}, Mode::networkSpeed},
    };
    for (const auto& row : rows) EXPECT_EQ(Modes::from(row.metrics), row.mode) << rawValue(row.mode).toStdString();
    // Going from a mode to its metrics and back must return the same mode, so no two listed modes
    // may share a metric set.
    for (const Mode mode : allMenuBarDisplayModes) EXPECT_EQ(Modes::from(Modes::metrics(mode)), mode);
    EXPECT_EQ(Modes::metrics(Mode::diskIO), std::vector<M>{M::disk});
}

TEST(MenuBarValueTypes, BatterySymbols) {
    // Each pair of rows sits on the two ends of a band: 75 to 100, 50 to 74, 25 to 49, 0 to 24. A
    // percent outside 0 to 100 gets the lowest symbol, so 101 is not treated as full.
    const struct {
        int64_t percent;
        const char* symbol;
    } rows[] = {{100, "battery.100"}, {75, "battery.100"}, {74, "battery.75"}, {50, "battery.75"},
                {49, "battery.50"},   {25, "battery.50"},  {24, "battery.25"}, {0, "battery.25"},
                {-1, "battery.25"},   {101, "battery.25"}};
    for (const auto& row : rows) EXPECT_EQ(Modes::batteryIconName(row.percent), row.symbol) << row.percent;
    // Charging wins over the level: 5% alone would give battery.25.
    EXPECT_EQ(iconName(M::battery, true, 5), "bolt.fill");
    // With no reading the symbol is the full battery, unlike an out-of-range number, which gets
    // the lowest one.
    EXPECT_EQ(iconName(M::battery, false, std::nullopt), "battery.100");
    EXPECT_EQ(iconName(M::battery, false, 30), "battery.50");
    // Charging state and percent affect the battery metric's symbol but not the disk's or the
    // CPU's.
    EXPECT_EQ(iconName(M::disk, true, 5), "internaldrive");
    EXPECT_EQ(iconName(M::cpu, true, 5), kEcg);
}

TEST(MenuBarValueTypes, CompactRates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Anything under 1024 reads as zero, and NaN and negative rates do too. From there K is
    // rounded to a whole number while M and G keep one decimal. The unit is picked before
    // rounding, so 1048575, one byte short of a MiB, prints as 1024 K/s and not 1.0 M/s.
    const struct {
        double rate;
        const char* text;
    } rows[] = {{-5, "0 K/s"},          {0, "0 K/s"},           {1023, "0 K/s"},           {nan, "0 K/s"},
                {1024, "1 K/s"},        {1048575, "1024 K/s"},  {1048576, "1.0 M/s"},      {1572864, "1.5 M/s"},
                {1073741824, "1.0 G/s"}};
    for (const auto& row : rows) EXPECT_EQ(F::formatCompactRate(row.rate), row.text) << row.rate;
}

TEST(MenuBarValueTypes, OneModeLabels) {
    MenuBarValues v = sample();
    // CPU is limited to the range 0 to 100 before it is printed, so 150 becomes 100% here and -3
    // becomes 0% below.
    v.cpuPercent = 150;
    EXPECT_EQ(Modes::format(Mode::cpuOnly, v), (MenuBarLabel{kEcg, "100%"}));
    v.cpuPercent = -3;
    EXPECT_EQ(Modes::format(Mode::cpuOnly, v), (MenuBarLabel{kEcg, "0%"}));
    v = sample(true);
    EXPECT_EQ(Modes::format(Mode::battery, v), (MenuBarLabel{"bolt.fill", "80%"}));
    // Without a battery reading the battery mode shows the CPU label, symbol included, so the
    // label is not left blank.
    EXPECT_EQ(Modes::format(Mode::battery, sample(false, std::nullopt)), (MenuBarLabel{kEcg, "37%"}));
    // The battery percent is printed as given, and 120 is outside the symbol bands, so it gets the
    // lowest symbol.
    EXPECT_EQ(Modes::format(Mode::battery, sample(false, 120)), (MenuBarLabel{"battery.25", "120%"}));
    // The score is limited to 0 to 100 like the CPU, and carries no percent sign.
    v.healthScore = 130;
    EXPECT_EQ(Modes::format(Mode::healthScore, v).text, "100");
    v.healthScore = -4;
    EXPECT_EQ(Modes::format(Mode::healthScore, v), (MenuBarLabel{"heart.text.square", "0"}));
    EXPECT_EQ(Modes::format(Mode::networkSpeed, sample()), (MenuBarLabel{"arrow.up.arrow.down", kNet}));
    EXPECT_EQ(Modes::format(Mode::diskIO, sample()), (MenuBarLabel{"internaldrive", kDisk}));
    // The pair has its own symbol, cpu, and a single space between the parts.
    EXPECT_EQ(Modes::format(Mode::cpuAndMemory, sample()), (MenuBarLabel{"cpu", "C:37% M:52%"}));
}

TEST(MenuBarFormatter, OneLineLabels) {
    // Parts follow a fixed order, CPU, memory, network, disk, battery, score, and the symbol
    // belongs to the first chosen one. A lone metric has no prefix. CPU and memory together use C:
    // and M:, with one space if they are the whole set and two if more follows; either one beside
    // others is spelled CPU or MEM. A missing battery drops its text but keeps its symbol while
    // another metric remains; alone, it gives way to the CPU label. A repeated metric counts once.
    const struct {
        std::vector<M> metrics;
        MenuBarValues values;
        const char* icon;
        const char* text;
    } rows[] = {
        {{}, sample(), "waveform.path.ecg", "37%"},
        {{M::memory}, sample(), "memorychip", "52%"},
        {{M::cpu}, sample(), "waveform.path.ecg", "37%"},
        {{M::memory, M::cpu}, sample(), "cpu", "C:37% M:52%"},
        {{M::network, M::memory, M::cpu}, sample(), "waveform.path.ecg", "C:37%  M:52%  ↓ 2 K/s  ↑ 0 K/s"},
        {{M::cpu, M::network}, sample(), "waveform.path.ecg", "CPU 37%  ↓ 2 K/s  ↑ 0 K/s"},
        {{M::memory, M::disk}, sample(), "memorychip", "MEM 52%  R 1.5 M/s  W 0 K/s"},
        {{M::disk, M::healthScore}, sample(), "internaldrive", "R 1.5 M/s  W 0 K/s  87"},
        {{M::battery, M::healthScore}, sample(), "battery.100", "80%  87"},
        {{M::battery, M::healthScore}, sample(true), "bolt.fill", "80%⚡  87"},
        {{M::battery, M::healthScore}, sample(false, std::nullopt), "battery.100", "87"},
        {{M::battery}, sample(false, std::nullopt), "waveform.path.ecg", "37%"},
        {{M::network}, sample(), "arrow.up.arrow.down", "↓ 2 K/s  ↑ 0 K/s"},
        {{M::healthScore, M::healthScore}, sample(), "heart.text.square", "87"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(F::formatMulti(row.metrics, row.values), (MenuBarLabel{row.icon, u8(row.text)})) << row.text;
}

TEST(MenuBarFormatter, DrawnItemsPerStyle) {
    using Style = MenuBarStyle;
    const auto none = std::nullopt;
    // Inline gives one item holding the whole line. Stacked pairs CPU with memory, and puts upload
    // above download or read above write, in two-row items; other metrics get single items.
    // Minimal drops symbols except the battery's, moves the battery to the front and shows just
    // the read rate for the disk. An empty set gives the CPU with its symbol in all three styles,
    // even minimal. The charging bolt follows a space in stacked, none in inline, and is absent
    // from minimal text.
    const struct {
        Style style;
        std::vector<M> metrics;
        MenuBarValues values;
        Items items;
    } rows[] = {
        {Style::inline_, {M::cpu}, sample(), {S(kEcg, "37%")}},
        {Style::stacked, {M::cpu}, sample(), {S(kEcg, "CPU 37%")}},
        {Style::minimal, {M::cpu}, sample(), {S(none, "37%")}},
        {Style::stacked, {}, sample(), {S(kEcg, "37%")}},
        {Style::minimal, {}, sample(), {S(kEcg, "37%")}},
        {Style::inline_, {}, sample(), {S(kEcg, "37%")}},
        {Style::inline_, {M::cpu, M::memory, M::network, M::battery},
         sample(true), {S(kEcg, "C:37%  M:52%  ↓ 2 K/s  ↑ 0 K/s  80%⚡")}},
        {Style::stacked, {M::memory, M::cpu}, sample(), {K(kEcg, "C:37%", "M:52%")}},
        {Style::stacked, {M::memory}, sample(), {S("memorychip", "MEM 52%")}},
        {Style::stacked, {M::healthScore, M::network}, sample(),
         {K(none, "↑ 0 K/s", "↓ 2 K/s"), S("heart.text.square", "87")}},
        {Style::stacked, {M::disk, M::battery}, sample(true),
         {K("internaldrive", "R 1.5 M/s", "W 0 K/s"), S("bolt.fill", "80% ⚡")}},
        {Style::stacked, {M::battery}, sample(false, std::nullopt), {S(kEcg, "37%")}},
        {Style::minimal, {M::cpu, M::battery}, sample(), {S("battery.100", "80%"), S(none, "37%")}},
        {Style::minimal, {M::battery}, sample(true), {S("bolt.fill", "80%")}},
        {Style::minimal, {M::disk}, sample(), {S(none, "R:1.5 M/s")}},
        {Style::minimal, {M::healthScore, M::network, M::memory}, sample(),
         {S(none, "52%"), S(none, "↑0 K/s ↓2 K/s"), S(none, "❤87")}},
    };
    // Whole vectors are compared, so a missing, extra or reordered item fails as well as a wrong
    // text.
    for (const auto& row : rows)
        EXPECT_EQ(F::formatItems(row.style, row.metrics, row.values), row.items) << rawValue(row.style).toStdString();
}

TEST(MenuBarFormatter, PercentsAreLimitedButTheBatteryIsNot) {
    MenuBarValues v = sample(false, 120);
    v.cpuPercent = 150;
    // Below zero, so the memory part checks the lower limit while the CPU's 150 checks the upper
    // one.
    v.memUsedPercent = -2;
    EXPECT_EQ(F::formatItems(MenuBarStyle::stacked, {M::cpu}, v), Items{S(kEcg, "CPU 100%")});
    EXPECT_EQ(F::formatMulti({M::cpu, M::memory}, v).text, "C:100% M:0%");
    EXPECT_EQ(F::formatItems(MenuBarStyle::minimal, {M::battery}, v), Items{S("battery.25", "120%")});
}

// A CPU reading that is not finite is no reading: never a number, never clamped to 100.
TEST(MenuBarFormatter, CpuThatIsNotFiniteShowsNoNumber) {
    // Both infinities are included because a plain clamp would turn them into believable readings,
    // 100 and 0.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        MenuBarValues v = sample();
        v.cpuPercent = bad;
        EXPECT_EQ(F::formatMulti({M::cpu}, v).text, "--%");
        // The bad CPU value replaces just its own number; the prefix and the memory reading stay.
        EXPECT_EQ(F::formatMulti({M::cpu, M::memory}, v).text, "C:--% M:52%");
        EXPECT_EQ(F::formatMulti({M::cpu, M::healthScore}, v).text, "CPU --%  87");
        EXPECT_EQ(F::formatItems(MenuBarStyle::stacked, {M::cpu}, v), Items{S(kEcg, "CPU --%")});
        EXPECT_EQ(F::formatItems(MenuBarStyle::minimal, {M::cpu}, v), Items{S(std::nullopt, "--%")});
    }
}

// The tray's squares per style: stacked, each metric's short value under its mark (the battery:
// under its symbol), a rate the busier direction's; minimal, the values alone in their metrics'
// colours, the battery first under its symbol; inline, the one-line label's symbol, then the
// values on one line. Every chosen metric has a square.
TEST(MenuBarFormatter, TrayTilesShowEveryMetricInTheStyle) {
    const auto none = std::nullopt;
    // Builds a square with the mark above the value, no icon, no tint and not part of a line.
    const auto marked = [](const char* mark, const char* value) {
        return MenuBarTrayTile{K(std::nullopt, mark, value), std::nullopt, false};
    };
    // Serves both for battery squares, symbol with value, and for the symbol that opens an inline
    // row, where the value is empty.
    const auto plain = [](std::optional<QString> icon, const char* value) {
        return MenuBarTrayTile{S(std::move(icon), value), std::nullopt, false};
    };
    // The tint holds the metric itself, not a colour, so the expected rows need no colour values.
    const auto coloured = [](M metric, const char* value) {
        return MenuBarTrayTile{S(std::nullopt, value), metric, false};
    };
    // Differs from the coloured square in the flag alone, which marks values that belong on the
    // shared line.
    const auto onLine = [](M metric, const char* value) { return MenuBarTrayTile{S(std::nullopt, value), metric, true}; };
    MenuBarValues uploading = sample();
    // Makes upload busier than the sample's 2048 download, so the network square should switch to
    // the up mark and read 12M.
    uploading.uploadBytesPerSec = 12.4 * 1048576;
    MenuBarValues writing = sample();
    // Makes writing busier than the sample's 1.5 MiB read. Stacked then shows W with 2.0G, while
    // minimal keeps the read rate.
    writing.diskWriteBytesPerSec = 2 * 1073741824.0;
    MenuBarValues noReading = sample();
    noReading.cpuPercent = std::numeric_limits<double>::quiet_NaN();
    using Tiles = std::vector<MenuBarTrayTile>;
    const auto stacked = MenuBarStyle::stacked, minimal = MenuBarStyle::minimal, inline_ = MenuBarStyle::inline_;
    // Squares come out in the fixed metric order, except that minimal moves the battery first.
    // With no battery reading, stacked and minimal put a CPU square in its place: after memory in
    // stacked, but at the front in minimal. Inline drops the missing battery when another metric
    // is left, keeping its symbol at the head, and falls back to the CPU when it was the only one.
    // Charging changes the symbol to the bolt and adds nothing to the value.
    const struct {
        MenuBarStyle style;
        std::vector<M> metrics;
        MenuBarValues values;
        Tiles tiles;
    } rows[] = {
        {stacked, {}, sample(), {marked("C", "37%")}},
        {stacked, {M::cpu}, noReading, {marked("C", "--%")}},
        {stacked, {M::healthScore, M::cpu}, sample(), {marked("C", "37%"), marked("♥", "87")}},
        {stacked,
         {M::battery, M::disk, M::network, M::memory, M::cpu},
         sample(),
         {marked("C", "37%"), marked("M", "52%"), marked("↓", "2.0K"), marked("R", "1.5M"), plain("battery.100", "80%")}},
        {stacked, {M::network, M::disk}, uploading, {marked("↑", "12M"), marked("R", "1.5M")}},
        {stacked, {M::disk}, writing, {marked("W", "2.0G")}},
        {stacked, {M::battery}, sample(true), {plain("bolt.fill", "80%")}},
        {stacked, {M::battery, M::memory}, sample(false, none), {marked("M", "52%"), marked("C", "37%")}},
        {minimal, {M::cpu}, sample(), {coloured(M::cpu, "37%")}},
        {minimal,
         {M::healthScore, M::battery, M::network, M::cpu},
         sample(),
         {plain("battery.100", "80%"), coloured(M::cpu, "37%"), coloured(M::network, "2.0K"),
          coloured(M::healthScore, "87")}},
        {minimal, {M::disk}, writing, {coloured(M::disk, "1.5M")}},  // the read rate, as in the label
        {minimal, {M::memory, M::battery}, sample(false, none), {coloured(M::cpu, "37%"), coloured(M::memory, "52%")}},
        {inline_, {M::cpu}, sample(), {plain(kEcg, ""), onLine(M::cpu, "37%")}},
        {inline_,
         {M::memory, M::cpu},
         sample(),
         {plain(QStringLiteral("cpu"), ""), onLine(M::cpu, "37%"), onLine(M::memory, "52%")}},
        {inline_,
         {M::battery, M::healthScore, M::disk, M::network},
         uploading,
         {plain(QStringLiteral("arrow.up.arrow.down"), ""), onLine(M::network, "12M"), onLine(M::disk, "1.5M"),
          onLine(M::battery, "80%"), onLine(M::healthScore, "87")}},
        {inline_,
         {M::battery, M::healthScore},
         sample(false, none),
         {plain("battery.100", ""), onLine(M::healthScore, "87")}},
        {inline_, {M::battery}, sample(false, none), {plain(kEcg, ""), onLine(M::cpu, "37%")}},
    };
    for (const auto& row : rows) {
        const Tiles tiles = F::formatTrayTiles(row.style, row.metrics, row.values);
        // Must be an ASSERT: the loop below indexes both lists by the same counter, and a shorter
        // expected list would be read past its end.
        ASSERT_EQ(tiles.size(), row.tiles.size()) << rawValue(row.style).toStdString();
        for (size_t i = 0; i < tiles.size(); ++i) {
            // The three fields are checked apart, so a failure tells whether the content, the tint
            // or the line flag differs, and in which square.
            EXPECT_EQ(tiles[i].item, row.tiles[i].item) << rawValue(row.style).toStdString() << " square " << i;
            EXPECT_EQ(tiles[i].tint, row.tiles[i].tint) << rawValue(row.style).toStdString() << " square " << i;
            EXPECT_EQ(tiles[i].onLine, row.tiles[i].onLine) << rawValue(row.style).toStdString() << " square " << i;
        }
    }
}

TEST(MenuBarFormatter, TrayRateFitsInFourCharacters) {
    const double kib = 1024, mib = kib * kib, gib = kib * mib;
    // A figure under 10 keeps one decimal and a larger one is whole, which holds it to three
    // characters plus the unit. The choice is made on the rounded figure: 9.96 K would round to
    // 10.0, so it prints as 10K, and 999.6 K would round to 1000, so it moves up to 1.0M. Below
    // one KiB the text is 0K without a decimal.
    const struct {
        double bytesPerSec;
        const char* text;
    } rows[] = {
        {0, "0K"},
        {1023, "0K"},
        {-5 * mib, "0K"},
        {std::numeric_limits<double>::quiet_NaN(), "0K"},
        {std::numeric_limits<double>::infinity(), "0K"},  // no reading, like NaN
        {1024, "1.0K"},
        {9.94 * kib, "9.9K"},
        {9.96 * kib, "10K"},
        {180 * kib, "180K"},
        {999.4 * kib, "999K"},
        {999.6 * kib, "1.0M"},
        {1.2 * mib, "1.2M"},
        {230 * mib, "230M"},
        {1.5 * gib, "1.5G"},
        {3.0 * kib * gib, "3.0T"},
        {5e6 * kib * gib, "5000000T"},  // past the last unit the figure grows; nothing breaks
    };
    // The message carries the raw rate, since several rows share the text 0K.
    for (const auto& row : rows) EXPECT_EQ(F::trayRate(row.bytesPerSec), QString::fromUtf8(row.text)) << row.bytesPerSec;
}

}  // namespace
