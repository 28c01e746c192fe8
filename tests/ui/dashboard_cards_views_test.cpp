// The dashboard's cards and lag row: what each card shows for normal, warning, critical and missing
// data, the sparkline's points, and offscreen pictures of the row in light and dark.

#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/dashboard/BatteryCard.h"
#include "ui/dashboard/CardBlocks.h"
#include "ui/dashboard/LagTimelineEntryRow.h"
#include "ui/dashboard/MetricCards.h"
#include "ui/dashboard/NetworkCard.h"
#include "ui/popover/PopoverModel.h"
#include "ui_style/DashPalette.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using popovertest::Languages;
using popovertest::process;

// The tests build reports, minute buckets and lag events by hand, turn them into card models
// through static functions, and compare the texts, colours, levels and points exactly. Another
// group puts models into real widgets and checks what is hidden, which pixels are drawn and how
// often the window is laid out again. Expected texts depend on the language set by a Languages
// object, and pictures on the appearance chosen through uitest::useAppearance, so both must be in
// place before a model or widget is built. The closing test only saves pictures and compares them
// with nothing.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds consecutive minutes from a fixed start, so results never depend on the clock. The sine
// keeps the CPU average within 20 of cpu and the cosine keeps memory within 10 of mem: with the
// defaults that is 20 to 60 and 45 to 65. Callers passing larger bases must leave that room below
// 100 if they want plausible percentages.
std::vector<MinuteBucket> minutes(int count, double cpu = 40, double mem = 55) {
    std::vector<MinuteBucket> buckets;
    const QDateTime start(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        buckets.emplace_back(start.addSecs(60 * i), cpu + 20 * std::sin(i / 6.0), cpu + 30, MemoryPressureLevel::normal,
                             0.5, mem + 10 * std::cos(i / 9.0));
    }
    return buckets;
}

// One bucket a minute, with the second rate a quarter of the first. The values are passed on
// unchecked, so a NaN in downloads reaches the history as NaN, which the picture test uses on
// purpose.
NetHistory netHistory(const std::vector<double>& downloads) {
    NetHistory history;
    const QDateTime start(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    for (size_t i = 0; i < downloads.size(); ++i) {
        history.buckets.push_back(NetMinute{start.addSecs(60 * qint64(i)), downloads[i], downloads[i] / 4, downloads[i], 1});
    }
    return history;
}

// The kind decides the other figures: only memoryPressure raises the pressure level to warning,
// and only swapJump carries a jump of 1.4. The minute goes straight into QTime, so it must be from
// 0 to 59 for the time to be valid.
LagEvent event(int minute, LagEventKind kind, std::vector<LagCulprit> culprits = {}) {
    return LagEvent(QDateTime(QDate(2026, 12, 14), QTime(9, minute), Qt::UTC), kind, 1, 91,
                    kind == LagEventKind::memoryPressure ? MemoryPressureLevel::warning : MemoryPressureLevel::normal, 2.5,
                    kind == LagEventKind::swapJump ? 1.4 : 0, 12, std::move(culprits));
}

// --- Building blocks ------------------------------------------------------------------------

TEST(Sparkline, PointsSpanTheWidthWithGapsForValuesThatAreNotFinite) {
    // With a height of 26, one point is kept free at the top, so y is 26 - 25 * value: 0.5 lands
    // on 26 - 12.5 = 13.5.
    const QSizeF size(100, 26);
    EXPECT_TRUE(Sparkline::runs({}, size).empty());
    EXPECT_TRUE(Sparkline::runs({0.5}, size).empty()) << "a single value draws nothing";

    const auto two = Sparkline::runs({0, 1}, size);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0], QPolygonF({QPointF(0, 26), QPointF(100, 1)})) << "0 on the bottom edge, 1 one point below the top";

    // Values outside 0 to 1 are pulled to the nearest end before they are placed: -3 is drawn as 0
    // and 7 as 1.
    const auto clamped = Sparkline::runs({-3, 7, 0.5}, size);
    ASSERT_EQ(clamped.size(), 1u);
    EXPECT_EQ(clamped[0], QPolygonF({QPointF(0, 26), QPointF(50, 1), QPointF(100, 13.5)}));

    // One bad value breaks the line there; the rest keep their places and their heights.
    const auto gapped = Sparkline::runs({0.2, 0.4, nan, 0.6, inf, -inf, 0.8, 1.0}, QSizeF(70, 26));
    // Eight values over a width of 70 stand 10 apart. NaN at index 2 ends the first run, 0.6 at
    // index 3 stands alone at x = 30, and the two infinities at 4 and 5 leave the last run to
    // start at x = 60. The neighbouring infinities make one gap, not an empty run between them.
    ASSERT_EQ(gapped.size(), 3u);
    EXPECT_EQ(gapped[0], QPolygonF({QPointF(0, 21), QPointF(10, 16)}));
    EXPECT_EQ(gapped[1], QPolygonF({QPointF(30, 11)}));
    EXPECT_EQ(gapped[2], QPolygonF({QPointF(60, 6), QPointF(70, 1)}));

    // When no value is finite there must be no runs at all, rather than a list of empty polygons.
    EXPECT_TRUE(Sparkline::runs({nan, nan, nan}, size).empty());
}

// The note is an optional string, so equality has to tell "no note" from "a note with no text".
// Models are compared with this operator throughout these tests.
TEST(CardDetail, AnAbsentNoteDiffersFromAnEmptyOne) {
    EXPECT_EQ((CardDetail{"a", "b", std::nullopt}), (CardDetail{"a", "b", std::nullopt}));
    EXPECT_NE((CardDetail{"a", "b", std::nullopt}), (CardDetail{"a", "b", QString()}));
}

TEST(CardDetailView, FitsTheNameIntoTwoLinesAndKeepsItWholeInTheTooltip) {
    struct Case {
        QString name;
        QStringList lines;
    };
    // Twenty-one narrow letters stay on one line, while eleven Han characters, each about twice as
    // wide, break after ten. A name of spaces gives no line at all. The long name breaks at a
    // space, and what does not fit in the second line ends in an ellipsis.
    const Case cases[] = {
        {QString(21, u'a'), {QString(21, u'a')}},
        {QString(11, QChar(0x6F22)), {QString(10, QChar(0x6F22)), QString(QChar(0x6F22))}},
        {"   ", {}},
        {"Visual Studio Code Helper (Renderer) extra words", {"Visual Studio Code", "Helper (Renderer…"}},
    };
    // One view serves every case, so lines left over from the name before would make the next case
    // fail. It is never shown or resized, which means the lines have to be right without a layout
    // pass.
    CardDetailView view;
    for (const Case& c : cases) {
        view.setDetail({"label", c.name, std::nullopt});
        EXPECT_EQ(view.nameLines(), c.lines) << c.name.toStdString();
        // The tooltip is the name exactly as given, even the three spaces that draw nothing.
        EXPECT_EQ(view.toolTip(), c.name);
    }
}

TEST(MetricCard, ShowsTheSparklineFromTwoValuesAndTheLevelsColours) {
    MetricCard card;
    MetricCardModel model;
    model.title = "CPU";
    model.value = "91%";
    model.level = MetricLevel::critical;
    model.fraction = 0.91;
    model.history = {0.4};
    model.id = "metric.cpu";
    card.setModel(model);
    // The card is never shown, so isVisible() would be false for everything. isHidden() reports
    // what the card itself asked for, which is what these checks need.
    EXPECT_TRUE(card.sparkline()->isHidden());
    EXPECT_TRUE(card.detailView()->isHidden());
    EXPECT_TRUE(card.lineLabels().empty());
    EXPECT_EQ(card.heading()->valueColor(), DashPalette::critical());
    EXPECT_EQ(card.bar()->color(), DashPalette::critical());
    EXPECT_EQ(card.objectName(), "metric.cpu");

    // The same card takes the new model, so this checks that the sparkline comes back and the
    // colours return from critical, not just that a fresh card looks right.
    model.history = {0.4, 0.5};
    model.lines = {"one", "two"};
    model.level = MetricLevel::normal;
    card.setModel(model);
    EXPECT_FALSE(card.sparkline()->isHidden());
    EXPECT_EQ(card.lineLabels().size(), 2u);
    EXPECT_EQ(card.heading()->valueColor(), DashPalette::primaryText());
    EXPECT_EQ(card.bar()->color(), DashPalette::accent());
    // Going from two lines to one must drop the second label, otherwise old text would stay below
    // the new.
    model.lines = {"one"};
    card.setModel(model);
    // An ASSERT and not an EXPECT, because the next line indexes into the list.
    ASSERT_EQ(card.lineLabels().size(), 1u);
    EXPECT_EQ(card.lineLabels()[0]->text(), "one");
}

// A figure that changes inside a card repaints only its place, which the card fills as plain
// colour: the same pixels as the whole card drawn with its corners, outline and shadow.
TEST(CardFrame, AFigureRepaintedInsideLooksAsTheWholeCardDrawn) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The appearance is shared by the whole test program, so it is set before the card is
        // drawn and put back to light after the loop.
        uitest::useAppearance(appearance);
        MetricCard card;
        MetricCardModel model;
        model.title = "CPU";
        model.value = "23%";
        model.fraction = 0.23;
        model.lines = {"user 12%", "system 11%"};
        card.setModel(model);
        card.resize(220, 140);
        // Both images start fully transparent, so any pixel that one drawing fills and the other
        // leaves out shows up as a difference.
        QImage whole(card.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        card.render(&whole);
        const QRect figure = card.heading()->geometry();
        // The comparison only means something if the heading lies wholly in the plain area of the
        // tile. A change of margins that moves it onto a rounded corner or the outline stops the
        // test here instead of giving a confusing pixel mismatch.
        ASSERT_TRUE(CardStyle::insideFlat(card.tileRect(), CardStyle::cornerRadius, figure));
        QImage part(card.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        // Rendering a region starts at the target offset, so the figure's own corner is passed to
        // put the piece at the same place as in the whole picture. With a zero offset it would
        // land in the image's top left corner and the two copies would not match.
        card.render(&part, figure.topLeft(), QRegion(figure));
        EXPECT_EQ(part.copy(figure), whole.copy(figure)) << int(appearance);
    }
    uitest::useAppearance(Appearance::light);
    // The corners, the outline and the shadow's room are not flat.
    const QRectF tile(0.5, 0.5, 219, 136);
    // The tile spans 0.5 to 219.5 across and 0.5 to 136.5 down. This rectangle is far from the
    // corners but starts only 1.5 from the left edge.
    EXPECT_FALSE(CardStyle::insideFlat(tile, CardStyle::cornerRadius, QRect(2, 40, 50, 20)));
    // It reaches down to 140, past the tile's bottom at 136.5, into the room for the shadow.
    EXPECT_FALSE(CardStyle::insideFlat(tile, CardStyle::cornerRadius, QRect(40, 130, 50, 10)));
    // From 12 to 208 across and 12 to 122 down, this leaves at least 11.5 on each side, which is
    // enough to count as flat.
    EXPECT_TRUE(CardStyle::insideFlat(tile, CardStyle::cornerRadius, QRect(12, 12, 196, 110)));
}

// The layout passes asked of a window while it lives.
struct LayoutRequests : QObject {
    // Counting starts with construction, so make it after the window is shown and its events are
    // drained, or the first layout is counted too. Qt drops the filter by itself when this object
    // is destroyed.
    explicit LayoutRequests(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt posts a LayoutRequest when a child's size hint changes, so this counts the passes
        // asked for, whether or not any widget moved in the end.
        if (event->type() == QEvent::LayoutRequest) ++count;
        // Returning true would swallow the event and the window would no longer lay itself out.
        return false;
    }
    int count = 0;
};

// Values in tabular digits keep their width: a new one repaints the label without laying out the
// window around it again, while a wider text does.
TEST(CardLabels, ANewFigureAsWideAsTheOldLaysNothingOut) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        std::function<void(QWidget*, const QString&)> set;
    };
    const QFont digits = CardStyle::font(12, QFont::Normal, true);
    // Each entry pairs a factory with a setter that casts back to the type the factory made, so
    // the two must be changed together. The lambdas hold the font by reference, which is why it is
    // declared before them.
    const std::vector<Case> cases = {
        {"label", [&](QWidget* parent) { return new TextLabel(DashPalette::primaryText(), digits, parent); },
         [](QWidget* w, const QString& text) { static_cast<TextLabel*>(w)->setText(text); }},
        {"card line",
         [&](QWidget* parent) { return CardStyle::line(DashPalette::primaryText(), digits, 0.85, parent); },
         [](QWidget* w, const QString& text) { static_cast<TextLabel*>(w)->setText(text); }},
        {"CardHeading", [&](QWidget* parent) { return new CardHeading(digits, 1.0, parent); },
         [](QWidget* w, const QString& text) {
             // The title stays the same on each call, so only the value can cause a new layout.
             static_cast<CardHeading*>(w)->set(QStringLiteral("CPU"), text, DashPalette::primaryText());
         }},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // The window is passed as parent and owns the widget, so nothing here deletes it.
        QWidget* label = c.make(&window);
        layout->addWidget(label);
        c.set(label, QStringLiteral("12.3"));
        window.show();
        // Showing the window and adding the label post layout requests of their own. They have to
        // be used up before the counter is installed.
        uitest::drainEvents();
        const LayoutRequests layouts(window);
        // "12.3" and "45.6" have the same number of digits and the same point, so in digits of
        // equal width the size hint cannot change.
        c.set(label, QStringLiteral("45.6"));
        uitest::drainEvents();
        EXPECT_EQ(layouts.count, 0) << c.what;
        c.set(label, QStringLiteral("1045.6 MB"));
        uitest::drainEvents();
        // At least one and not exactly one: how many requests Qt posts for a single change is not
        // part of the promise.
        EXPECT_GE(layouts.count, 1) << c.what;
    }
}

// The busiest app changes at most refreshes: its name fits the card's width, whatever its length,
// without a new layout of the window; a name that takes a second line does lay it out again.
TEST(CardDetailView, ANewNameLaysOutOnlyWhenItTakesAnotherLine) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new CardDetailView(&window);
    layout->addWidget(view);
    // The width is fixed before the first name is set, so the later names are measured against a
    // card that does not change size.
    window.resize(220, 120);
    view->setDetail({QStringLiteral("Busiest app"), QStringLiteral("bash"), std::nullopt});
    window.show();
    uitest::drainEvents();
    const LayoutRequests layouts(window);
    // The new name is much wider than "bash" but still takes one line, so the view must not let
    // its size hint follow the name's width.
    view->setDetail({QStringLiteral("Busiest app"), QStringLiteral("kworker-events"), std::nullopt});
    uitest::drainEvents();
    EXPECT_EQ(layouts.count, 0);
    EXPECT_EQ(view->nameLines(), QStringList{QStringLiteral("kworker-events")});
    view->setDetail({QStringLiteral("Busiest app"), QStringLiteral("A Rather Long Application Name That Wraps"),
                     std::nullopt});
    uitest::drainEvents();
    EXPECT_EQ(view->nameLines().size(), 2);
    EXPECT_GE(layouts.count, 1);
}

// The lines a wrapped label keeps for its width follow a new text and a new font.
TEST(TextLabelLines, NewTextOrFontNewLines) {
    TextLabel label(DashPalette::primaryText(), CardStyle::font(12));
    // The larger font below has to give more lines than the smaller one, which already takes at
    // least two, so a limit of two would leave no room for that.
    label.setMaxLines(3);
    label.setText(QStringLiteral("one two three four five six seven eight"));
    const QStringList lines = label.linesFor(120);
    EXPECT_GT(lines.size(), 1);
    // Asking again for the same width must give the same answer, whether it is kept or worked out
    // anew.
    EXPECT_EQ(label.linesFor(120), lines);
    label.setText(QStringLiteral("short"));
    EXPECT_EQ(label.linesFor(120), QStringList{QStringLiteral("short")});
    // The first text is put back so that the font is the only thing that differs from the saved
    // lines.
    label.setText(QStringLiteral("one two three four five six seven eight"));
    label.setFont(CardStyle::font(24));
    EXPECT_GT(label.linesFor(120).size(), lines.size());
}

// --- CPU, memory and disk cards -------------------------------------------------------------

TEST(MetricCards, CpuCardWithAndWithoutBusyApps) {
    Languages zh;
    HealthReport idle = popovertest::idleReport();
    // 37.6 shows that only the text is rounded: the card says 38% while the bar's fraction stays
    // at 0.376.
    idle.cpu.percent = 37.6;
    idle.cpu.load1 = 1.5;
    idle.cpu.load5 = 2.25;
    idle.cpu.load15 = 3;
    idle.cpu.cores = 8;
    idle.gpu = GPUSnapshot(12);
    const MetricCardModel quiet = MetricCards::cpuCard(idle, {});
    EXPECT_EQ(quiet.title, "CPU");
    EXPECT_EQ(quiet.value, "38%");
    EXPECT_DOUBLE_EQ(quiet.fraction, 0.376);
    EXPECT_EQ(quiet.lines, QStringList({"GPU 负载: 12%", "一切正常"}));
    EXPECT_FALSE(quiet.detail);
    EXPECT_EQ(quiet.help, "用户: 2.5% · 系统: 1.5%\n队列负载 1/5/15: 1.50 / 2.25 / 3.00\n逻辑核心: 8")
        << "no empty first line without a GPU model";
    EXPECT_EQ(quiet.id, "metric.cpu");

    HealthReport busy = popovertest::busyReport();
    // 2048 is in megabytes and is shown divided by 1024, as 2.0 GB. The model name goes only into
    // the tooltip, as its first line.
    busy.gpu = GPUSnapshot(12, 2048, "Radeon 780M");
    const MetricCardModel loaded = MetricCards::cpuCard(busy, {});
    EXPECT_EQ(loaded.level, MetricLevel::warning);
    // The "all is well" line of the idle card gives way as soon as there is a busiest app to name.
    EXPECT_EQ(loaded.lines, QStringList({"GPU 负载: 12% · 显存: 2.0 GB"}));
    ASSERT_TRUE(loaded.detail);
    EXPECT_EQ(*loaded.detail, (CardDetail{"最忙的应用", "Firefox", std::nullopt}));
    EXPECT_TRUE(loaded.help.startsWith("Radeon 780M\n"));
}

TEST(MetricCards, HistoryTakesTheNewestSixtyMinutesAsFractions) {
    EXPECT_TRUE(MetricCards::cpuHistory({}).empty());
    EXPECT_EQ(MetricCards::cpuHistory(minutes(1)).size(), 1u);
    // Two hundred minutes leave indices 140 to 199, so checking both ends catches a window shifted
    // by one as well as one taken from the oldest end.
    const auto buckets = minutes(200);
    const auto cpu = MetricCards::cpuHistory(buckets);
    ASSERT_EQ(cpu.size(), 60u);
    EXPECT_DOUBLE_EQ(cpu.front(), buckets[140].cpuAvg / 100);
    EXPECT_DOUBLE_EQ(cpu.back(), buckets[199].cpuAvg / 100);
    EXPECT_DOUBLE_EQ(MetricCards::memoryHistory(buckets).back(), buckets[199].memUsedPercent / 100);
    std::vector<MinuteBucket> hot = minutes(2);
    hot[1].cpuAvg = 150;
    EXPECT_DOUBLE_EQ(MetricCards::cpuHistory(hot).back(), 1.5) << "the sparkline clamps, not the history";
}

TEST(MetricCards, MemoryAndDiskCards) {
    Languages zh;
    HealthReport idle = popovertest::idleReport();
    idle.mem.compressedMB = 812.4;
    idle.mem.swapUsedGB = 1.25;
    const MetricCardModel quiet = MetricCards::memoryCard(idle, minutes(3));
    EXPECT_EQ(quiet.value, "39%");
    EXPECT_EQ(quiet.lines, QStringList({"一切正常"}));
    EXPECT_FALSE(quiet.detail);
    EXPECT_EQ(quiet.history.size(), 3u);
    // 812.4 is shown without decimals, and 1.25, which is exactly halfway, becomes 1.2. The
    // battery tooltip's whole percentages treat a half differently and round 12.5 up to 13.
    EXPECT_EQ(quiet.help, "已用 / 总计: 6.2 / 16.0 GB\n内存压力: 正常\n压缩池: 812 MB · Swap: 1.2 GB");

    const MetricCardModel busy = MetricCards::memoryCard(popovertest::busyReport(), {});
    EXPECT_EQ(busy.level, MetricLevel::warning);
    EXPECT_TRUE(busy.lines.isEmpty());
    ASSERT_TRUE(busy.detail);
    EXPECT_EQ(*busy.detail, (CardDetail{"最占内存的应用", "Firefox", QString("2.26 GB")}));

    HealthReport disk = idle;
    disk.disk.percent = 81.4;
    disk.disk.freeGB = 93.2;
    disk.disk.totalGB = 494.4;
    disk.disk.dataPath = "/";
    // Rates are in bytes per second and a megabyte is 1048576 of them, so this reads 3.5 MB/s. A
    // rate of zero is written as 0 KB/s, with no decimal.
    disk.disk.ioRate = DiskIORate{3.5 * 1048576, 0};
    const MetricCardModel card = MetricCards::diskCard(disk);
    EXPECT_EQ(card.value, "81%");
    EXPECT_EQ(card.lines, QStringList({"还剩 93 GB 可用（共 494 GB）", "读 3.5 MB/s · 写 0 KB/s"}));
    EXPECT_TRUE(card.history.empty());
    EXPECT_EQ(card.help, "挂载: /");
    EXPECT_EQ(card.id, "metric.disk");

    // Critical space, and a report that never measured anything.
    disk.disk.freeGB = 4;
    // The used percentage is still 81.4, so the low free space alone makes the card critical.
    EXPECT_EQ(MetricCards::diskCard(disk).level, MetricLevel::critical);
    HealthReport empty;
    empty.mem.usedPercent = nan;
    EXPECT_EQ(MetricCards::memoryCard(empty, {}).value, "0%") << "never nan on screen";
    // A default report must not be mistaken for a full disk.
    EXPECT_EQ(MetricCards::diskCard(empty).level, MetricLevel::normal);
}

// --- Network card ---------------------------------------------------------------------------

TEST(NetworkCard, SeriesIsDrawnAgainstTheLargerOfItsPeakAndAHundredKiB) {
    // The peak of 51200 is below the floor of 102400, so the floor is the divisor: 25600 / 102400
    // = 0.25. Without it, a few bytes of background traffic would fill the whole height.
    const auto quiet = NetworkCard::series({0, 25600, 51200});
    EXPECT_EQ(quiet, (std::vector<double>{0, 0.25, 0.5}));
    const auto busy = NetworkCard::series({10485760, 5242880});
    EXPECT_EQ(busy, (std::vector<double>{1, 0.5}));
    // One bad sample neither flattens the series nor shows above the bottom.
    const auto bad = NetworkCard::series({inf, 51200, nan, -500, 102400});
    // Infinity is left out when the peak is sought, so 102400 stays the divisor and 51200 becomes
    // 0.5. Unlike the sparkline's own gaps, samples that are not finite become 0 here, and so do
    // negative ones.
    EXPECT_EQ(bad, (std::vector<double>{0, 0.5, 0, 0, 1}));
    EXPECT_TRUE(NetworkCard::series({}).empty());
}

TEST(NetworkCard, TopAppAndTooltip) {
    Languages zh;
    // Download and upload are added for the threshold: "quiet" has 200, "#system-services" exactly
    // 1024 and "Firefox" 900010. The choice is the first app that reaches 1024, not the largest,
    // so callers decide the priority by the order of the list.
    const std::vector<AppNetUsage> apps{
        {"quiet", 100, 100}, {"#system-services", 512, 512}, {"Firefox", 900000, 10}, {"a", 1, 1}, {"b", 1, 1}, {"c", 1, 1}};
    const auto top = NetworkCard::topApp(apps);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, "#system-services") << "exactly 1024 counts, first in list order wins";

    const NetworkCardModel card = NetworkCard::model(NetRate{2.4 * 1048576, 310 * 1024}, netHistory({1, 2, 3}), apps);
    EXPECT_EQ(card.rate, "↓ 2.4 MB/s");
    EXPECT_EQ(card.rates, "下载 2.4 MB/s · 上传 310 KB/s");
    ASSERT_TRUE(card.topApp);
    // The internal name is replaced by its translated one, and the note is the sum of both
    // directions, 512 + 512 = 1.0 KB/s.
    EXPECT_EQ(*card.topApp, (CardDetail{"用网最多", "系统服务", QString("1.0 KB/s")}));
    const QStringList help = card.help.split('\n');
    // Six apps go in, so "c" is the one left out. The tooltip keeps the list's order and has no
    // threshold: "quiet" is listed although it is too slow for the card.
    ASSERT_EQ(help.size(), 6) << "heading and the first five apps";
    EXPECT_EQ(help[0], "正在用网的应用（每 30 秒更新）");
    EXPECT_EQ(help[1], "quiet  ↓ 0.1 KB/s  ↑ 0.1 KB/s");
    EXPECT_EQ(help[2], "系统服务  ↓ 0.5 KB/s  ↑ 0.5 KB/s");
    EXPECT_FALSE(card.help.contains("#system-services"));
    EXPECT_EQ(card.history.size(), 3u);

    const NetworkCardModel none = NetworkCard::model(NetRate::zero, {}, {});
    EXPECT_FALSE(none.topApp);
    EXPECT_EQ(none.help, "正在用网的应用（每 30 秒更新）");
    EXPECT_EQ(none.rate, "↓ 0 KB/s");
    EXPECT_TRUE(none.history.empty());

    NetworkCardView view;
    view.display(NetRate::zero, netHistory({5}), {{"slow", 10, 10}});
    EXPECT_TRUE(view.sparkline()->isHidden());
    EXPECT_TRUE(view.detailView()->isHidden());
    // One line break means the heading and one app: "slow" moves only 20 bytes a second, so it is
    // named in the tooltip but not on the card.
    EXPECT_EQ(view.model().help.count('\n'), 1);
    view.display(NetRate::zero, netHistory({5, 6}), apps);
    EXPECT_FALSE(view.sparkline()->isHidden());
    EXPECT_FALSE(view.detailView()->isHidden());
}

// --- Battery card ---------------------------------------------------------------------------

BatteryStatus battery(int64_t charge, ChargingState state, std::optional<double> drain = std::nullopt) {
    BatteryStatus s;
    s.chargePercent = charge;
    s.state = state;
    s.drainPercentPerHour = drain;
    // Health and cycle count are always filled in, so a test that wants them absent has to reset
    // them itself.
    s.healthPercent = 91;
    s.cycleCount = 312;
    return s;
}

TEST(BatteryCard, LevelFollowsChargeStateAndDrain) {
    struct Case {
        int64_t charge;
        ChargingState state;
        std::optional<double> drain;
        MetricLevel level;
    };
    // The pairs sit on both sides of each limit: 10 and below is critical, 11 to 20 a warning, and
    // a drain of 20 or more an hour is a warning even at 80%. While charging or plugged in neither
    // charge nor drain counts, so 3% with a drain of 40 is still normal.
    const Case cases[] = {
        {5, ChargingState::charging, std::nullopt, MetricLevel::normal},
        {3, ChargingState::pluggedIn, 40.0, MetricLevel::normal},
        {10, ChargingState::onBattery, std::nullopt, MetricLevel::critical},
        {11, ChargingState::onBattery, std::nullopt, MetricLevel::warning},
        {20, ChargingState::onBattery, std::nullopt, MetricLevel::warning},
        {21, ChargingState::onBattery, std::nullopt, MetricLevel::normal},
        {80, ChargingState::onBattery, 20.0, MetricLevel::warning},
        {80, ChargingState::onBattery, 19.9, MetricLevel::normal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BatteryCard::level(battery(c.charge, c.state, c.drain)), c.level)
            << c.charge << "% state " << int(c.state);
    }
}

TEST(BatteryCard, TooltipRoundsHalvesAwayFromZeroAndNeverShowsNan) {
    Languages zh;
    // The same inputs are changed step by step down to the end of the test, so each check also
    // depends on the changes above it. The NaN drain and the missing health percent stay in force
    // for the line counts further down.
    BatteryCard::Inputs in{battery(60, ChargingState::onBattery, 12.5), {}, std::nullopt, {}, {}};
    EXPECT_TRUE(BatteryCard::help(in).contains("当前耗电速度：每小时约 13%"));
    in.status.drainPercentPerHour = 12.4;
    EXPECT_TRUE(BatteryCard::help(in).contains("当前耗电速度：每小时约 12%"));
    // A drain that is not a number removes its whole line instead of printing a zero.
    in.status.drainPercentPerHour = nan;
    EXPECT_FALSE(BatteryCard::help(in).contains("耗电速度"));
    in.status.healthPercent.reset();
    EXPECT_TRUE(BatteryCard::help(in).startsWith("充电次数：")) << "no health percent, no health line";
    EXPECT_EQ(BatteryCard::help(in).count('\n'), 0);

    // 42.5 rounds up to 43. The NaN app stays in the list as 0%, unlike a NaN drain, which loses
    // its line.
    in.estimated = {{"Firefox", 42.5}, {"Xcode", nan}};
    in.energy = {{"Firefox"}, EnergySource::measured};
    // The list is present but empty, which is not the same as nullopt. With nothing in it, the
    // wording has to be the one for an estimate even though the energy source says measured.
    in.measured = std::vector<AppEnergyUse>{};
    const QStringList lines = BatteryCard::help(in).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], "可能比较耗电：Firefox") << "an empty measured list falls back to the estimate";
    EXPECT_EQ(lines[2], "Firefox 43% · Xcode 0%");
    EXPECT_EQ(lines[3], "按 CPU 占用估算，仅供参考");

    // With real measurements the estimated list is ignored. The figures are rounded, 12.4 to 12
    // and 3.6 to 4, and carry no percent sign, since they are not shares of the CPU.
    in.measured = std::vector<AppEnergyUse>{{"Music", 12.4}, {"Mail", 3.6}};
    in.peripherals = {{"MX Master 3", 80, true}, {"Keychron K2", 45, false}};
    const QStringList measured = BatteryCard::help(in).split('\n');
    ASSERT_EQ(measured.size(), 5);
    EXPECT_EQ(measured[1], "MX Master 3: 80% · Keychron K2: 45%");
    EXPECT_EQ(measured[2], "最耗电的应用：Music");
    EXPECT_EQ(measured[3], "Music 12 · Mail 4");
}

TEST(BatteryCard, CardLinesAndDrainDetail) {
    Languages zh;
    BatteryStatus s = battery(35, ChargingState::onBattery);
    s.cycleCount.reset();
    // The percentage of 91 is still set, yet the card shows the advice to replace the battery: a
    // service level takes precedence over the number.
    s.healthLevel = BatteryHealthLevel::service;
    s.minutesRemaining = 95;
    // The fields go in by position: status, energy names with their source, measured, estimated,
    // accessories. Reordering the struct would change what this means.
    BatteryCard::Inputs in{s, {{"Firefox"}, EnergySource::estimated}, std::nullopt, {{"Firefox", 40}},
                           {{"MX Master 3", 80, true}, {"Keychron K2", 45, false}}};
    const BatteryCardModel card = BatteryCard::model(in);
    EXPECT_EQ(card.charge, "35%");
    EXPECT_DOUBLE_EQ(card.fraction, 0.35);
    EXPECT_EQ(card.health, "电池健康 建议更换 · 充电次数 –");
    EXPECT_EQ(card.healthColor, DashPalette::critical());
    EXPECT_EQ(card.accessory, QString("MX Master 3: 80%")) << "only the first accessory on the card";
    ASSERT_TRUE(card.drain);
    EXPECT_EQ(*card.drain, (CardDetail{"可能比较耗电", "Firefox", std::nullopt}));

    in.status.state = ChargingState::pluggedIn;
    EXPECT_FALSE(BatteryCard::model(in).drain) << "an estimate means nothing while plugged in";
    // Still plugged in, but a measured source is shown again, so what hides the detail is the
    // estimate together with external power, not the power alone.
    in.energy.source = EnergySource::measured;
    EXPECT_EQ(BatteryCard::model(in).drain->label, "最耗电的应用");
    in.energy.names.clear();
    EXPECT_FALSE(BatteryCard::model(in).drain);
    in.peripherals.clear();
    EXPECT_FALSE(BatteryCard::model(in).accessory);
}

// --- Metrics row and lag row ----------------------------------------------------------------

TEST(MetricsRow, FourCardsWithoutABatteryAndFiveWithOne) {
    Languages zh;
    MetricsRow row;
    // The same row then gets a report with a battery, so the fifth card must appear on an update
    // and not only when the row is built.
    row.display(popovertest::idleReport(), {});
    EXPECT_EQ(row.visibleCardCount(), 4);
    row.display(popovertest::busyReport(), minutes(90));
    EXPECT_EQ(row.visibleCardCount(), 5);
    EXPECT_EQ(row.cpuCard()->model().history.size(), 60u);
    EXPECT_EQ(row.batteryCard()->model().charge, "35%");
}

// Until the first report comes, a card shows its name and a dash: whatever figures the report
// holds were never read, so none of them may show. The minutes stored before are real and stay.
TEST(MetricsRow, BeforeTheFirstReportNoCardShowsAFigure) {
    Languages en(AppLanguage::en);
    HealthReport report = popovertest::busyReport();
    // The report is full of real-looking figures and only marked as pending, so any card that
    // forgets to check the mark shows one of them and fails.
    report.pending = true;
    MetricsRow row;
    row.display(report, minutes(90));
    for (const MetricCard* card : {row.cpuCard(), row.memoryCard(), row.diskCard()}) {
        SCOPED_TRACE(card->model().id.toStdString());
        EXPECT_EQ(card->model().value, QStringLiteral("–"));
        EXPECT_TRUE(card->model().lines.isEmpty()) << card->model().lines.join(u'|').toStdString();
        EXPECT_FALSE(card->model().detail.has_value());
        EXPECT_TRUE(card->model().help.isEmpty()) << card->model().help.toStdString();
    }
    EXPECT_EQ(row.cpuCard()->model().history.size(), 60u);
    EXPECT_EQ(row.memoryCard()->model().history.size(), 60u);
    EXPECT_EQ(row.networkCard()->model(), NetworkCard::unread());

    // The popover builds its lines from the same report by its own path, so it needs the same rule
    // checked separately.
    const PopoverModel::MetricLines lines = PopoverModel::metricLines(report);
    for (const PopoverModel::BarLine& line : {lines.cpu, lines.memory, lines.disk}) {
        EXPECT_EQ(line.value, QStringLiteral("–")) << line.title.toStdString();
        EXPECT_EQ(line.fraction, 0.0);
        EXPECT_TRUE(line.help.isEmpty()) << line.help.toStdString();
    }
    EXPECT_EQ(lines.network, QStringLiteral("–"));
    // Each of these must be absent, not present and empty, or the popover would show a line with
    // nothing read behind it.
    EXPECT_FALSE(lines.busiestNetworkApp || lines.battery || lines.batteryDrain || lines.thermal);
    EXPECT_TRUE(lines.accessories.empty());

    // The first report's figures replace the dashes.
    report.pending = false;
    row.display(report, minutes(90));
    EXPECT_NE(row.cpuCard()->model().value, QStringLiteral("–"));
    EXPECT_NE(row.networkCard()->model(), NetworkCard::unread());
}

TEST(LagTimelineEntryRow, CountsAndTheLatestHeadline) {
    {
        Languages zh;
        const auto none = LagTimelineEntry::model({});
        EXPECT_FALSE(none.hasEvents);
        EXPECT_EQ(none.counts, "卡顿 0 次 · 内存吃紧 0 次");
        EXPECT_TRUE(none.detail.startsWith("暂未检测到卡顿。"));

        // A swap jump counts as a memory squeeze, not as a slowdown, although the event's pressure
        // level is normal.
        const std::vector<LagEvent> one{event(5, LagEventKind::swapJump)};
        const auto single = LagTimelineEntry::model(one);
        EXPECT_TRUE(single.hasEvents);
        EXPECT_EQ(single.counts, "卡顿 0 次 · 内存吃紧 1 次");
        EXPECT_EQ(single.detail, one.back().headline());

        const std::vector<LagEvent> several{event(1, LagEventKind::cpuSpike), event(2, LagEventKind::cpuSpike),
                                            event(3, LagEventKind::swapJump)};
        const auto many = LagTimelineEntry::model(several);
        EXPECT_EQ(many.counts, "卡顿 2 次 · 内存吃紧 1 次");
        // The detail comes from the last element, so the events must be given oldest first.
        EXPECT_EQ(many.detail, several.back().headline());
    }
    // The block above ends the Chinese setting before the English one begins, so the two never
    // overlap.
    Languages en(AppLanguage::en);
    // Singular and plural are chosen for each count on its own: zero takes the plural and one the
    // singular.
    EXPECT_EQ(LagTimelineEntry::model({event(5, LagEventKind::swapJump)}).counts, "0 slowdowns · 1 memory squeeze");

    LagTimelineEntryRow row;
    int opened = 0;
    QObject::connect(&row, &LagTimelineEntryRow::openTimelineRequested, [&opened] { ++opened; });
    // click() emits on the spot and the connection is direct, so the count can be read without
    // running the event loop.
    row.openButton()->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(row.openButton()->objectName(), "timeline.open");
}

// --- Pictures -------------------------------------------------------------------------------

void savePicture(QWidget& widget, int width, const QString& name) {
    // heightForWidth() gives -1 for a widget whose height does not depend on its width, and the
    // size hint is used then.
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.adjustSize();
    // adjustSize() may have changed the width, so the wanted one is set again, with the height the
    // widget now asks for.
    widget.resize(width, widget.sizeHint().height());
    // Layout work may still be waiting as posted events, and a grab before they run could show
    // widgets in their old places.
    QApplication::processEvents();
    // ASSERT needs a function that returns void and leaves only this helper, so a picture that
    // cannot be saved fails the test while the remaining ones are still tried.
    ASSERT_TRUE(widget.grab().save(popovertest::outputPath(name)));
}

// A window-coloured sheet holding the row of cards and, under it, the lag row.
class Sheet : public QWidget {
public:
    Sheet() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 14);
        layout->setSpacing(14);
        // The layout makes both members children of the sheet. They are destroyed before the
        // QWidget base and take themselves off its list of children, so the base does not delete
        // them a second time.
        layout->addWidget(&metrics_);
        layout->addWidget(&lag_);
        setAutoFillBackground(true);
        QPalette p = palette();
        // The colour is resolved once, here, and does not follow a later change of appearance. The
        // appearance must therefore be set before a sheet is made.
        p.setColor(QPalette::Window, DashPalette::window().resolved());
        setPalette(p);
    }
    MetricsRow metrics_{};
    LagTimelineEntryRow lag_{};
};

TEST(DashboardCardPictures, MetricsRowAndLagRowLightAndDark) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        uitest::useAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? "dark" : "light";
        // Two appearances, two languages and two kinds of machine give eight pictures, each with
        // its own file name so that none overwrites another.
        for (const AppLanguage language : {AppLanguage::zhHans, AppLanguage::en}) {
            Languages languages(language);
            const QString lang = language == AppLanguage::en ? "en" : "zh";
            HealthReport busy = popovertest::busyReport();
            busy.gpu = GPUSnapshot(37, 1536, "AMD Radeon 780M");
            std::vector<double> downloads;
            // The square keeps the rate positive, between 40000 and 940000 bytes a second. The NaN
            // put in at minute 30 shows how a bad sample looks: the network series turns it into
            // 0, so the line dips to the bottom.
            for (int i = 0; i < 60; ++i) downloads.push_back(40000 + 900000 * std::pow(std::sin(i / 7.0), 2));
            downloads[30] = nan;
            busy.netHistory = netHistory(downloads);
            busy.energyApps = std::vector<AppEnergyUse>{{"Firefox", 38.2}};
            busy.battery->drainPercentPerHour = 14.5;
            {
                Sheet sheet;
                // The bases of 70 and 80 keep the CPU average between 50 and 90 and memory between
                // 70 and 90, so the lines look busy without being cut off at the top.
                sheet.metrics_.display(busy, minutes(90, 70, 80));
                // The long Chinese name tests how the row copes with a wide culprit. The ull
                // suffix makes 3 << 30 a 64-bit shift; as a plain int it would overflow.
                sheet.lag_.display({event(1, LagEventKind::cpuSpike),
                                    event(7, LagEventKind::memoryPressure,
                                          {LagCulprit("视频剪辑 Pro 渲染器", 733, 3, 48, 3ull << 30, true)})});
                savePicture(sheet, 1100, QString("dashboard_cards_laptop_%1_%2.png").arg(lang, suffix));
            }
            {
                Sheet sheet;
                // The idle report has no battery and so gives four cards, and a single minute is
                // too little for a sparkline: this is the sparsest row the pictures show.
                sheet.metrics_.display(popovertest::idleReport(), minutes(1));
                sheet.lag_.display({});
                savePicture(sheet, 1100, QString("dashboard_cards_desktop_%1_%2.png").arg(lang, suffix));
            }
        }
    }
    // Puts back the light appearance for whichever test runs next in the same process.
    uitest::useAppearance(Appearance::light);
}

}  // namespace
