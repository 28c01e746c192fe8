// The label image and the label state: the image's geometry and template colour, the symbol cache,
// publishing only on change, the status label's two forms, the tray's squares measured at every size,
// and the screenshot sheets of every style and of the tray's rows in light and dark, measured.

#include "engine/HealthReport.h"
#include "common/TestFonts.h"
#include "menubar/MenuBarImageRenderer.h"
#include "menubar/MenuBarMetricFormatter.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "menubar/MenuBarState.h"
#include "menubar/MenuBarStatusLabel.h"
#include "menubar/PopoverSnapshot.h"
#include "platform/DefaultsStore.h"
#include "ui_style/CjkFont.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace {

class QtApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "menubar_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        preferCjkCapableFont(AppLanguage::zhHans);
        testfonts::expectTheFontSet();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtApplication);

namespace R = MenuBarImageRenderer;
using M = MenuBarMetric;
using Items = std::vector<MenuBarRenderItem>;

const QString kEcg = QStringLiteral("waveform.path.ecg");

HealthReport report(double cpu = 37.4, std::optional<BatteryStatus> battery = std::nullopt) {
    HealthReport r;
    r.cpu.percent = cpu;
    r.mem.usedPercent = 51.6;
    r.net = NetRate{2.5 * 1048576, 180 * 1024};
    r.disk.ioRate = DiskIORate(1572864, 40 * 1024);
    r.total = 87;
    r.battery = battery;
    return r;
}

BatteryStatus battery(int64_t percent, ChargingState state) {
    BatteryStatus b;
    b.chargePercent = percent;
    b.state = state;
    return b;
}

// Counts the emissions of one signal.
class SignalCount {
public:
    template <typename Object, typename Signal>
    SignalCount(Object* sender, Signal signal) {
        QObject::connect(sender, signal, &context_, [this] { ++count_; });
    }
    int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

void save(const QImage& sheet, const QString& name) {
    const QString path = testfonts::outputPath(name);
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();
}

// Columns of the image holding any ink.
std::vector<bool> inkColumns(const QImage& image) {
    std::vector<bool> ink(static_cast<size_t>(image.width()), false);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ink[static_cast<size_t>(x)] = true;
    return ink;
}

int maxAlpha(const QImage& image, const QRect& area) {
    int best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

TEST(MenuBarImage, EmptyListDrawsNothing) { EXPECT_TRUE(R::render({}, 1).isNull()); }

TEST(MenuBarImage, SingleItemWidthIconAndText) {
    const QString text = QStringLiteral("CPU 37%");
    const QImage image = R::render({MenuBarRenderItem::single(kEcg, text)}, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 22);
    EXPECT_EQ(image.width(), static_cast<int>(std::max(16.0, std::ceil(R::textWidth(text, false) + 15))));
    const auto ink = inkColumns(image);
    EXPECT_TRUE(ink[0] || ink[1] || ink[2]);  // the icon starts at the left edge
    EXPECT_FALSE(ink[12] || ink[13]);          // the gap between icon slot and text
    EXPECT_TRUE(ink[15] || ink[16] || ink[17]);
    // The icon sits in the 11 px square centred vertically.
    EXPECT_EQ(maxAlpha(image, QRect(0, 0, 11, 5)), 0);
    EXPECT_EQ(maxAlpha(image, QRect(0, 17, 11, 5)), 0);
}

TEST(MenuBarImage, WidthRules) {
    const qreal a = R::textWidth(QStringLiteral("R 1.5 M/s"), true);
    const qreal b = R::textWidth(QStringLiteral("M:52%"), true);
    const struct {
        const char* name;
        Items items;
        int width;
    } rows[] = {
        {"empty text, no icon", {MenuBarRenderItem::single(std::nullopt, QString())}, 16},
        {"narrow", {MenuBarRenderItem::single(std::nullopt, QStringLiteral("1"))}, 16},
        {"two stacked with icons",
         {MenuBarRenderItem::stacked(QStringLiteral("internaldrive"), QStringLiteral("R 1.5 M/s"),
                                     QStringLiteral("W 0 K/s")),
          MenuBarRenderItem::stacked(kEcg, QStringLiteral("C:37%"), QStringLiteral("M:52%"))},
         static_cast<int>(std::ceil((14 + a) + (14 + b) + 6))},
        {"unknown symbol",
         {MenuBarRenderItem::single(QStringLiteral("no.such.symbol"), QStringLiteral("0%"))},
         static_cast<int>(std::max(16.0, std::ceil(R::textWidth(QStringLiteral("0%"), false))))},
    };
    for (const auto& row : rows) EXPECT_EQ(R::render(row.items, 1).width(), row.width) << row.name;

    // The narrow item is drawn from the left edge, the unknown symbol leaves neither icon nor gap.
    EXPECT_TRUE(inkColumns(R::render(rows[1].items, 1))[1] || inkColumns(R::render(rows[1].items, 1))[2]);
    const auto ink = inkColumns(R::render(rows[3].items, 1));
    EXPECT_TRUE(ink[0] || ink[1] || ink[2]);
    // The second stacked item's icon starts after the first item and the spacing.
    const auto twoInk = inkColumns(R::render(rows[2].items, 1));
    const int secondIcon = static_cast<int>(std::ceil(14 + a + 6));
    EXPECT_TRUE(twoInk[static_cast<size_t>(secondIcon)] || twoInk[static_cast<size_t>(secondIcon + 1)] ||
                twoInk[static_cast<size_t>(secondIcon + 2)]);
}

TEST(MenuBarImage, TemplateWithTheBottomLineFaded) {
    const QImage image =
        R::render({MenuBarRenderItem::stacked(std::nullopt, QStringLiteral("8888"), QStringLiteral("8888"))}, 2);
    ASSERT_EQ(image.height(), 44);
    EXPECT_EQ(image.deviceIndependentSize().height(), 22);
    // White wherever there is ink: a premultiplied pixel's colour equals its alpha.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            ASSERT_TRUE(qRed(p) == qAlpha(p) && qGreen(p) == qAlpha(p) && qBlue(p) == qAlpha(p)) << x << "," << y;
        }
    const QRect top(0, 0, image.width(), 22);
    const QRect bottom(0, 22, image.width(), 22);
    EXPECT_EQ(maxAlpha(image, top), 255);
    EXPECT_NEAR(maxAlpha(image, bottom), 191, 2);
    // Half a point of air above the top line and below the bottom one; the lines do not overlap.
    EXPECT_EQ(maxAlpha(image, QRect(0, 0, image.width(), 1)), 0);
    EXPECT_EQ(maxAlpha(image, QRect(0, 43, image.width(), 1)), 0);
}

TEST(MenuBarImage, SymbolsAreCachedAndUnknownNamesAskedAgain) {
    R::render({MenuBarRenderItem::single(QStringLiteral("memorychip"), QStringLiteral("52%"))}, 1);
    const auto before = R::symbolCacheStats();
    const QImage again = R::render({MenuBarRenderItem::single(QStringLiteral("memorychip"), QStringLiteral("52%"))}, 1);
    EXPECT_EQ(R::symbolCacheStats().symbolLookups, before.symbolLookups);
    EXPECT_EQ(R::symbolCacheStats().entries, before.entries);

    const Items unknown{MenuBarRenderItem::single(QStringLiteral("no.such.symbol"), QStringLiteral("0%"))};
    R::render(unknown, 1);
    R::render(unknown, 1);
    EXPECT_EQ(R::symbolCacheStats().symbolLookups, before.symbolLookups + 2);
    EXPECT_EQ(R::symbolCacheStats().entries, before.entries);
}

TEST(MenuBarImage, EveryLabelSymbolIsDrawn) {
    for (const char* name : {"waveform.path.ecg", "memorychip", "cpu", "arrow.up.arrow.down", "internaldrive",
                             "bolt.fill", "battery.100", "battery.75", "battery.50", "battery.25",
                             "heart.text.square"}) {
        const QImage image = R::render({MenuBarRenderItem::single(QString::fromUtf8(name), QString())}, 1);
        EXPECT_EQ(image.width(), 16) << name;
        EXPECT_GT(maxAlpha(image, QRect(0, 5, 12, 12)), 200) << name;
    }
}

// The runs of rows that hold ink (a pixel at least a quarter covered), top to bottom: {first row, rows}.
std::vector<std::pair<int, int>> inkRuns(const QImage& image) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) ink = qAlpha(image.pixel(x, y)) >= 64;
        if (!ink) continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y)
            ++runs.back().second;
        else
            runs.emplace_back(y, 1);
    }
    return runs;
}

// The hue (degrees) of the ink's most opaque pixel, -1 where it is grey.
int inkHue(const QImage& image) {
    QPoint best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(image.pixel(best))) best = QPoint(x, y);
    return image.pixelColor(best).toHsl().hslHue();
}

// Each style's squares at every tray size from 16 to 32 px, measured on the drawn pixels: the value's
// glyphs at least 8 px tall at 20 px and 9 px from 22 px, whatever the font; each square names
// its metric, by a mark above the value (stacked, the battery's symbol) or by a colour no other
// metric of the row has (minimal, inline); the row's line values share one height.
TEST(MenuBarImage, TraySquaresStayLegibleAndNamedAtEverySize) {
    MenuBarValues wide;  // the widest values the squares hold
    wide.cpuPercent = 100;
    wide.memUsedPercent = 98;
    wide.downloadBytesPerSec = 1.2 * 1048576;
    wide.uploadBytesPerSec = 0;
    wide.diskReadBytesPerSec = 999 * 1024;
    wide.diskWriteBytesPerSec = 230 * 1048576;
    wide.batteryPercent = 100;
    wide.isCharging = true;
    wide.healthScore = 100;
    MenuBarValues narrow = wide;
    narrow.cpuPercent = 1;
    narrow.memUsedPercent = std::nan("");
    narrow.downloadBytesPerSec = narrow.diskReadBytesPerSec = narrow.diskWriteBytesPerSec = 0;
    narrow.batteryPercent = 8;
    narrow.isCharging = false;
    narrow.healthScore = 7;
    const std::vector<M> all(allMenuBarMetrics.begin(), allMenuBarMetrics.end());
    const QColor ink(255, 255, 255, 235);
    for (const MenuBarStyle style : allMenuBarStyles) {
        for (const MenuBarValues& values : {wide, narrow}) {
            const auto tiles = MenuBarMetricFormatter::formatTrayTiles(style, all, values);
            for (int side = 16; side <= 32; ++side) {
                const qreal least = side >= 22 ? 9 : side >= 20 ? 8 : 0;
                std::map<M, int> hues;
                std::set<int> lineHeights;
                for (size_t i = 0; i < tiles.size(); ++i) {
                    SCOPED_TRACE(rawValue(style).toStdString() + " at " + std::to_string(side) + " px, square " +
                                 std::to_string(i));
                    const QImage image = R::renderTrayTile(tiles, i, side, ink, 1);
                    ASSERT_EQ(image.size(), QSize(side, side));
                    const auto runs = inkRuns(image);
                    ASSERT_FALSE(runs.empty());
                    const auto& item = tiles[i].item;
                    const auto* single = std::get_if<MenuBarRenderItem::Single>(&item.value);
                    if (single && single->text.isEmpty()) continue;  // the inline row's symbol
                    const bool marked = !single || single->icon.has_value();
                    if (marked) {
                        EXPECT_GE(runs.size(), 2u) << "the mark is gone";
                    } else {
                        ASSERT_TRUE(tiles[i].tint.has_value()) << "nothing names the metric";
                        const int hue = inkHue(image);
                        EXPECT_GE(hue, 0);
                        for (const auto& [other, otherHue] : hues) {
                            if (other == *tiles[i].tint) continue;
                            const int apart = std::abs(hue - otherHue);
                            EXPECT_GE(std::min(apart, 360 - apart), 40) << "two metrics in one colour";
                        }
                        hues[*tiles[i].tint] = hue;
                    }
                    const int valueRows = runs.back().second;
                    EXPECT_GE(valueRows, least);
                    // The square itself, to look at where a measure failed.
                    if (valueRows < least)
                        save(image.scaled(side * 8, side * 8),
                             QStringLiteral("menubar_tray_failed_%1_%2_%3.png").arg(rawValue(style)).arg(side).arg(i));
                    if (tiles[i].onLine) lineHeights.insert(valueRows);
                }
                EXPECT_LE(lineHeights.size(), 1u) << rawValue(style).toStdString() << " at " << side;
            }
        }
    }
}

TEST(MenuBarImage, TrayPictureIsOneColourAtItsPixelRatio) {
    for (const auto& item : {MenuBarRenderItem::stacked(std::nullopt, QStringLiteral("C"), QStringLiteral("100%")),
                             MenuBarRenderItem::stacked(std::nullopt, QString::fromUtf8("↓"), QStringLiteral("2.5M")),
                             MenuBarRenderItem::single(QStringLiteral("battery.75"), QStringLiteral("62%"))}) {
        const QImage image = R::renderTrayPicture(item, 24, Qt::red, 2);
        ASSERT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(image.devicePixelRatio(), 2);
        const auto ink = inkColumns(image);
        const auto first = std::find(ink.begin(), ink.end(), true) - ink.begin();
        const auto last = std::find(ink.rbegin(), ink.rend(), true) - ink.rbegin();
        EXPECT_LE(first, 12);  // the value spans most of the square
        EXPECT_LE(last, 12);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    ++opaque;
                    EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::red));
                }
        EXPECT_GT(opaque, 0);
    }
    const auto item = MenuBarRenderItem::single(std::nullopt, QStringLiteral("1%"));
    EXPECT_TRUE(R::renderTrayPicture(item, 0, Qt::white).isNull());
    EXPECT_TRUE(R::renderTrayPicture(item, 22, Qt::white, std::nan("")).isNull());
}

// --- label state ---

struct StateFixture : testing::Test {
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection{*defaults};
    std::unique_ptr<MenuBarState> state;

    MenuBarState& make() {
        state = std::make_unique<MenuBarState>(selection);
        return *state;
    }
};

using MenuBarLabelState = StateFixture;

TEST_F(MenuBarLabelState, StartsFromTheStoredSelectionWithoutAnImage) {
    defaults->setValue(MenuBarMetricsSelection::legacyKey, QStringLiteral("battery"));
    MenuBarState& s = make();
    EXPECT_EQ(s.activeMetrics(), std::vector<M>{M::battery});
    EXPECT_EQ(s.mode(), MenuBarDisplayMode::battery);
    EXPECT_EQ(s.activeStyle(), MenuBarStyle::stacked);
    EXPECT_EQ(defaults->string(MenuBarMetricsSelection::storageKey), QStringLiteral("battery"));
    EXPECT_EQ(s.cpuText(), "0%");
    EXPECT_EQ(s.labelText(), "0%");
    EXPECT_EQ(s.iconName(), kEcg);
    EXPECT_TRUE(s.renderItems().empty());
    EXPECT_TRUE(s.menuBarImage().isNull());
}

TEST_F(MenuBarLabelState, PublishesOnlyWhatChanged) {
    defaults->setValue(MenuBarMetricsSelection::storageKey, QStringLiteral("cpu,network"));
    MenuBarState& s = make();
    SignalCount changed(&s, &MenuBarState::changed);
    SignalCount image(&s, &MenuBarState::menuBarImageChanged);
    SignalCount items(&s, &MenuBarState::renderItemsChanged);
    SignalCount label(&s, &MenuBarState::labelTextChanged);
    SignalCount metrics(&s, &MenuBarState::activeMetricsChanged);

    HealthReport r = report();
    s.update(r);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(image.count(), 1);
    EXPECT_FALSE(s.menuBarImage().isNull());
    EXPECT_EQ(metrics.count(), 0);  // read at start already
    EXPECT_EQ(s.mode(), MenuBarDisplayMode::cpuOnly);

    const qint64 drawn = s.menuBarImage().cacheKey();
    s.update(r);  // nothing new
    r.net.downloadBytesPerSec += 10;  // too small to change a text
    s.update(r);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(image.count(), 1);
    EXPECT_EQ(s.menuBarImage().cacheKey(), drawn);  // the same image, not a redrawn copy

    const QImage before = s.menuBarImage();
    r.net.downloadBytesPerSec = 9.5 * 1048576;
    s.update(r);
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(label.count(), 2);
    EXPECT_EQ(image.count(), 2);
    EXPECT_NE(s.menuBarImage(), before);
    EXPECT_EQ(s.labelText(), QString::fromUtf8("CPU 37%  ↓ 9.5 M/s  ↑ 180 K/s"));
}

TEST_F(MenuBarLabelState, SettersStoreAndUpdate) {
    MenuBarState& s = make();
    const HealthReport r = report();
    s.update(r);

    SignalCount style(&s, &MenuBarState::activeStyleChanged);
    SignalCount image(&s, &MenuBarState::menuBarImageChanged);
    s.setStyle(MenuBarStyle::minimal, r);
    EXPECT_EQ(style.count(), 1);
    EXPECT_EQ(image.count(), 1);
    EXPECT_EQ(defaults->string(MenuBarMetricsSelection::styleKey), QStringLiteral("minimal"));
    EXPECT_EQ(s.renderItems(), Items{MenuBarRenderItem::single(std::nullopt, QStringLiteral("37%"))});

    // Removing the only metric is refused: nothing to announce, nothing to draw.
    SignalCount changed(&s, &MenuBarState::changed);
    s.toggleMetric(M::cpu, r);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(image.count(), 1);

    s.setMode(MenuBarDisplayMode::cpuAndMemory, r);
    EXPECT_EQ(s.activeMetrics(), (std::vector<M>{M::cpu, M::memory}));
    EXPECT_EQ(s.mode(), MenuBarDisplayMode::cpuAndMemory);
    s.setMode(MenuBarDisplayMode::battery, r);
    EXPECT_EQ(s.activeMetrics(), std::vector<M>{M::battery});
    EXPECT_EQ(s.mode(), MenuBarDisplayMode::battery);
    s.toggleMetric(M::network, r);
    EXPECT_EQ(s.activeMetrics(), (std::vector<M>{M::network, M::battery}));
    EXPECT_EQ(s.mode(), MenuBarDisplayMode::cpuOnly);
    EXPECT_EQ(defaults->string(MenuBarMetricsSelection::storageKey), QStringLiteral("network,battery"));
    // No battery in the report: the battery adds nothing to the line.
    EXPECT_EQ(s.labelText(), QString::fromUtf8("↓ 2.5 M/s  ↑ 180 K/s"));
}

TEST_F(MenuBarLabelState, CpuTextIsUnclampedAndNeverANumberWithoutAReading) {
    MenuBarState& s = make();
    s.update(report(104.6));
    EXPECT_EQ(s.cpuText(), "105%");
    EXPECT_EQ(s.labelText(), "100%");
    s.update(report(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(s.cpuText(), "--%");
    EXPECT_EQ(s.labelText(), "--%");
    EXPECT_EQ(s.renderItems(), Items{MenuBarRenderItem::single(kEcg, QStringLiteral("CPU --%"))});
}

TEST_F(MenuBarLabelState, OutsideWritesAreReplacedByTheNextUpdate) {
    MenuBarState& s = make();
    const HealthReport r = report();
    s.update(r);
    SignalCount label(&s, &MenuBarState::labelTextChanged);
    s.setLabelText(QStringLiteral("40%"));
    s.setCpuText(QStringLiteral("40%"));
    EXPECT_EQ(label.count(), 1);
    s.update(r);
    EXPECT_EQ(s.labelText(), "37%");
    EXPECT_EQ(s.cpuText(), "37%");
    EXPECT_EQ(label.count(), 2);
}

// The squares follow the style and every metric: announced once per change, not per update.
TEST_F(MenuBarLabelState, TrayTilesFollowTheStyleAndTheMetrics) {
    defaults->setValue(MenuBarMetricsSelection::storageKey, QStringLiteral("battery,healthScore"));
    MenuBarState& s = make();
    SignalCount tray(&s, &MenuBarState::trayTilesChanged);
    const HealthReport r = report(37.4, battery(62, ChargingState::onBattery));
    s.update(r);
    s.update(r);
    ASSERT_EQ(s.trayTiles().size(), 2u);
    EXPECT_EQ(s.trayTiles()[0].item, MenuBarRenderItem::single(QStringLiteral("battery.75"), QStringLiteral("62%")));
    EXPECT_EQ(s.trayTiles()[1].item,
              MenuBarRenderItem::stacked(std::nullopt, QString::fromUtf8("♥"), QStringLiteral("87")));
    s.setStyle(MenuBarStyle::inline_, r);
    EXPECT_EQ(s.trayTiles().size(), 3u);
    s.toggleMetric(M::cpu, r);
    EXPECT_EQ(s.trayTiles().size(), 4u);
    EXPECT_EQ(tray.count(), 3);
}

TEST(PopoverSnapshotState, SortStartsAtCpuAndIsAnnouncedOnChange) {
    HealthReport r = report();
    PopoverSnapshot snapshot(r);
    EXPECT_EQ(snapshot.sort(), ProcessSortKey::cpu);
    EXPECT_EQ(snapshot.report().total, 87);
    SignalCount sort(&snapshot, &PopoverSnapshot::sortChanged);
    SignalCount reports(&snapshot, &PopoverSnapshot::reportChanged);
    snapshot.setSort(ProcessSortKey::cpu);
    snapshot.setSort(ProcessSortKey::memory);
    r.total = 40;
    snapshot.setReport(r);
    EXPECT_EQ(sort.count(), 1);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(snapshot.report().total, 40);
}

TEST_F(MenuBarLabelState, StatusLabelShowsTheImageElseSymbolAndText) {
    MenuBarState& s = make();
    MenuBarStatusLabel view(s);
    EXPECT_FALSE(view.showsImage());
    EXPECT_EQ(view.fallbackText(), "0%");
    s.setLabelText(QString());
    s.setCpuText(QStringLiteral("12%"));
    EXPECT_EQ(view.fallbackText(), "12%");
    const QImage fallback = view.grab(QRect(QPoint(0, 0), view.sizeHint())).toImage();
    EXPECT_GT(fallback.width(), 20);

    s.update(report());
    EXPECT_TRUE(view.showsImage());
    EXPECT_EQ(view.sizeHint(), s.menuBarImage().deviceIndependentSize().toSize());
    const QImage withImage = view.grab(QRect(QPoint(0, 0), view.sizeHint())).toImage();

    QImage sheet(200, 60, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(view.palette().color(QPalette::Window));
    QPainter painter(&sheet);
    painter.drawImage(QPointF(10, 5), fallback);
    painter.drawImage(QPointF(10, 33), withImage);
    painter.end();
    save(sheet, QStringLiteral("menubar_status_label.png"));
}

// --- screenshots ---

struct Look {
    const char* name;
    QColor bar;
    QColor ink;
};
const Look kLooks[] = {{"light", QColor(236, 236, 236), QColor(0, 0, 0, 217)},
                       {"dark", QColor(40, 40, 42), QColor(255, 255, 255, 235)}};

// WCAG contrast of two opaque colours, from 1 (none) to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel of `area` on `sheet` that stands out most from `bar`.
QColor strongestInk(const QImage& sheet, const QRect& area, const QColor& bar) {
    QColor best = bar;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = sheet.pixelColor(x, y); contrast(c, bar) > contrast(best, bar)) best = c;
    return best;
}

// Where the ink of `area` reads on `bar`: in the look's direction (dark on light, light on dark),
// and at least `least` apart.
void expectInkReads(const QImage& sheet, const QRect& area, const Look& look, double least) {
    const QColor ink = strongestInk(sheet, area, look.bar);
    EXPECT_GE(contrast(ink, look.bar), least) << "ink " << ink.name().toStdString();
    EXPECT_EQ(ink.lightnessF() > look.bar.lightnessF(), look.ink.lightnessF() > 0.5) << "ink on the wrong side";
}

// Rows [top, bottom) and columns [left, right) of an image, in device-independent px.
QRect logicalArea(const QImage& image, qreal left, qreal top, qreal right, qreal bottom) {
    const qreal r = image.devicePixelRatio();
    return QRect(QPoint(int(std::floor(left * r)), int(std::floor(top * r))),
                 QPoint(int(std::ceil(right * r)) - 1, int(std::ceil(bottom * r)) - 1))
        .intersected(image.rect());
}

// A tinted label measured against the layout its items ask for, whatever the font draws: one colour
// throughout; each item's ink within its own span and the spacing between items clear; an item's
// symbol in its centred square; a single text on one line, a stacked item's lower line fainter.
void expectLabelLaidOut(const QImage& label, const std::vector<MenuBarRenderItem>& items, const QColor& ink) {
    ASSERT_EQ(label.height(), int(R::imageHeight * label.devicePixelRatio()));
    int offColour = 0;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x) {
            const QColor c = label.pixelColor(x, y);
            if (c.alpha() >= 64 && (std::abs(c.red() - ink.red()) > 4 || std::abs(c.green() - ink.green()) > 4 ||
                                    std::abs(c.blue() - ink.blue()) > 4))
                ++offColour;
        }
    EXPECT_EQ(offColour, 0) << "pixels not in the bar's tint";
    EXPECT_NEAR(maxAlpha(label, label.rect()), ink.alpha(), 2) << "no ink at full strength";

    const qreal h = R::imageHeight;
    qreal x = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const auto* stacked = std::get_if<MenuBarRenderItem::Stacked>(&items[i].value);
        const auto* single = std::get_if<MenuBarRenderItem::Single>(&items[i].value);
        const bool icon = stacked ? stacked->icon.has_value() : single->icon.has_value();
        const qreal textX = x + (icon ? 12 + (stacked ? 2 : 3) : 0);
        const qreal end = textX + (stacked ? std::max(R::textWidth(stacked->top, true), R::textWidth(stacked->bottom, true))
                                           : R::textWidth(single->text, false));
        if (icon) {
            EXPECT_GT(maxAlpha(label, logicalArea(label, x, 5.5, x + 11, 16.5)), ink.alpha() * 3 / 4) << "no symbol";
            EXPECT_EQ(maxAlpha(label, logicalArea(label, x, 0, x + 11, 4.5)), 0) << "the symbol is not centred";
            EXPECT_EQ(maxAlpha(label, logicalArea(label, x, 17.5, x + 11, h)), 0) << "the symbol is not centred";
        }
        if (stacked) {
            // Bands only one line can reach: the top line's upper half, the bottom line's lower half.
            const int upper = maxAlpha(label, logicalArea(label, textX, 0, end, 5.5));
            const int lower = maxAlpha(label, logicalArea(label, textX, 16.5, end, h));
            EXPECT_NEAR(upper, ink.alpha(), 2) << "the top line is not at full strength";
            EXPECT_NEAR(double(lower) / std::max(upper, 1), 0.75, 0.04) << "the bottom line is not faded";
        } else if (!single->text.isEmpty()) {
            const auto runs = inkRuns(label.copy(logicalArea(label, textX, 0, end, h)));
            EXPECT_EQ(runs.size(), 1u) << "the text is not one line";
        }
        // Nothing of this item in the middle of the spacing after it, or after the last item.
        const qreal next = end + R::itemSpacing;
        const QRect gap = i + 1 < items.size() ? logicalArea(label, end + 2, 0, next - 2, h)
                                               : logicalArea(label, end + 2, 0, label.width(), h);
        if (!gap.isEmpty()) { EXPECT_EQ(maxAlpha(label, gap), 0) << "ink outside the item's span"; }
        x = next;
    }
}

void caption(QPainter& painter, const QString& text, const QPointF& at, const QColor& ink) {
    QFont font = QApplication::font();
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(at, text);
}

// Each style with CPU, memory, network and battery alone and all four together (then disk and the
// health score), on a menu-bar strip, at twice the size, as the menu bar would tint the template
// image. Each label is measured as it is drawn: laid out as its items ask, in the bar's tint, and
// reading on a light and a dark bar.
TEST(MenuBarScreenshots, EveryStyleInLightAndDark) {
    const HealthReport r = report(37.4, battery(80, ChargingState::onBattery));
    const HealthReport charging = report(37.4, battery(80, ChargingState::charging));
    const std::vector<std::pair<QString, std::vector<M>>> columns{
        {QStringLiteral("cpu"), {M::cpu}},
        {QStringLiteral("memory"), {M::memory}},
        {QStringLiteral("network"), {M::network}},
        {QStringLiteral("battery"), {M::battery}},
        {QStringLiteral("all four, charging"), {M::cpu, M::memory, M::network, M::battery}},
        {QStringLiteral("disk"), {M::disk}},
        {QStringLiteral("health score"), {M::healthScore}},
    };
    for (const Look& look : kLooks) {
        QImage sheet(1960, 3 * 130 + 20, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(1);
        sheet.fill(look.bar.darker(115));
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal y = 10;
        for (const MenuBarStyle style : allMenuBarStyles) {
            caption(painter, rawValue(style), QPointF(16, y + 30), look.ink);
            qreal x = 16;
            for (const auto& [name, metrics] : columns) {
                const bool all = metrics.size() > 1;
                const auto items = MenuBarMetricFormatter::formatItems(
                    style, metrics, MenuBarState::values(all ? charging : r));
                const QImage label = R::tinted(R::render(items, 2), look.ink);
                ASSERT_FALSE(label.isNull());
                SCOPED_TRACE(std::string(look.name) + ", " + rawValue(style).toStdString() + ", " + name.toStdString());
                expectLabelLaidOut(label, items, look.ink);
                const QSizeF size = label.deviceIndependentSize() * 2;
                painter.fillRect(QRectF(x, y + 44, size.width() + 24, 44 + 16), look.bar);
                painter.drawImage(QRectF(x + 12, y + 52, size.width(), size.height()), label);
                expectInkReads(sheet, QRectF(x + 12, y + 52, size.width(), size.height()).toAlignedRect(), look, 7);
                QFont font = QApplication::font();
                font.setPixelSize(14);
                painter.setFont(font);
                painter.setPen(look.ink);
                painter.drawText(QPointF(x, y + 122), name);
                x += std::max<qreal>(size.width() + 24, 150) + 16;
            }
            y += 130;
        }
        painter.end();
        save(sheet, QStringLiteral("menubar_label_%1.png").arg(QString::fromLatin1(look.name)));
    }
}

// The tray's row in each style with one, two and four metrics at 20, 22, 24 and 32 px, at 1x as a
// tray shows it and below it magnified three times pixel by pixel to judge it by, on a light and a
// dark panel: every square reads on its panel (3:1 at least), dark on the light one and light on
// the dark one.
TEST(MenuBarScreenshots, TrayRowsPerStyleInLightAndDark) {
    const HealthReport r = report(98, battery(80, ChargingState::onBattery));
    const std::vector<std::pair<QString, std::vector<M>>> selections{
        {QStringLiteral("cpu"), {M::cpu}},
        {QStringLiteral("cpu, memory"), {M::cpu, M::memory}},
        {QStringLiteral("cpu, memory, network, battery"), {M::cpu, M::memory, M::network, M::battery}},
    };
    const int sides[] = {20, 22, 24, 32};
    constexpr int kZoom = 3;
    constexpr int kGap = 24;
    int width = 200;
    for (const int side : sides) width += 5 * side * kZoom + kGap;
    int height = 30;
    for (size_t row = 0; row < allMenuBarStyles.size() * selections.size(); ++row) height += 32 * (kZoom + 1) + 40;
    for (const Look& look : kLooks) {
        QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(look.bar);
        QPainter painter(&sheet);
        int y = 20;
        for (const MenuBarStyle style : allMenuBarStyles) {
            for (const auto& [name, metrics] : selections) {
                caption(painter, rawValue(style), QPointF(10, y + 28), look.ink);
                QFont font = QApplication::font();
                font.setPixelSize(12);
                painter.setFont(font);
                painter.drawText(QPointF(10, y + 50), name);
                const auto tiles = MenuBarMetricFormatter::formatTrayTiles(style, metrics, MenuBarState::values(r));
                // A square per metric, and the inline row's symbol square before them.
                EXPECT_EQ(tiles.size(), metrics.size() + (style == MenuBarStyle::inline_ ? 1 : 0));
                int x = 200;
                for (const int side : sides) {
                    for (size_t i = 0; i < tiles.size(); ++i) {
                        SCOPED_TRACE(std::string(look.name) + ", " + rawValue(style).toStdString() + ", " +
                                     name.toStdString() + " at " + std::to_string(side) + " px, square " +
                                     std::to_string(i));
                        const QImage tile = R::renderTrayTile(tiles, i, side, look.ink, 1);
                        ASSERT_FALSE(tile.isNull());
                        ASSERT_EQ(tile.size(), QSize(side, side));
                        const int at = x + static_cast<int>(i) * side;
                        painter.drawImage(QPoint(at, y), tile);
                        const QRect magnified(x + static_cast<int>(i) * side * kZoom, y + side + 6, side * kZoom,
                                              side * kZoom);
                        painter.drawImage(magnified, tile.scaled(side * kZoom, side * kZoom, Qt::IgnoreAspectRatio,
                                                                 Qt::FastTransformation));
                        // Every square, its own colour or the ink, reads on the panel.
                        expectInkReads(sheet, QRect(at, y, side, side), look, 3);
                        // The magnified copy is the square pixel by pixel.
                        int unlike = 0;
                        for (int ty = 0; ty < side; ++ty)
                            for (int tx = 0; tx < side; ++tx)
                                for (int k = 0; k < kZoom * kZoom; ++k)
                                    unlike += sheet.pixel(magnified.x() + tx * kZoom + k % kZoom,
                                                          magnified.y() + ty * kZoom + k / kZoom) !=
                                              sheet.pixel(at + tx, y + ty);
                        EXPECT_EQ(unlike, 0) << "the magnified square differs from the square";
                    }
                    x += 5 * side * kZoom + kGap;
                }
                y += 32 * (kZoom + 1) + 40;
            }
        }
        painter.end();
        save(sheet, QStringLiteral("menubar_tray_%1.png").arg(QString::fromLatin1(look.name)));
    }
}

}  // namespace
