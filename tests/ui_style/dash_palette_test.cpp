/*
 * Checks the dashboard's colours and symbol icons in the light and dark appearances. A score
 * becomes a level, the level picks a text and a fill colour, and resolved() turns that colour into
 * the variant for the current appearance. That appearance is state shared by the whole
 * application, so tests that switch it use the fixture, which puts light back. The symbol tests
 * look at the drawn pixels to see that the tint arrives, and that an icon made earlier still
 * follows a later switch.
 */
#include "ui_style/DashPalette.h"
#include "ui_style/SymbolIcons.h"
#include "ui_style/support/UiTestSupport.h"

#include <QApplication>
#include <QImage>
#include <climits>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using uitest::useAppearance;

// Grey level and opacity, both from 0 to 1. The expected colours are compared exactly, so they
// must be built from the same fractions as the palette's.
QColor white(double w, double a) {
    return QColor::fromRgbF(float(w), float(w), float(w), float(a));
}

class DashPaletteTest : public testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so a dark appearance does not leak into the
    // next test.
    void TearDown() override { useAppearance(Appearance::light); }
};

// Normal starts at 75 and warning at 60; anything lower is critical. Scores outside 0 to 100 are
// not an error: -5 is critical and 1000 is normal.
TEST(DashPaletteLevel, ThresholdsHoldForAnyInteger) {
    const std::pair<int, MetricLevel> cases[] = {
        {100, MetricLevel::normal},  {75, MetricLevel::normal},    {74, MetricLevel::warning},
        {60, MetricLevel::warning},  {59, MetricLevel::critical},  {0, MetricLevel::critical},
        {-5, MetricLevel::critical}, {1000, MetricLevel::normal},  {INT_MIN, MetricLevel::critical},
        {INT_MAX, MetricLevel::normal},
    };
    for (const auto& [score, level] : cases) {
        EXPECT_EQ(DashPalette::level(score), level) << score;
    }
}

// Addresses are compared, not values: the accessors must return references to the same lasting
// objects. A copy with equal colours would fail.
TEST(DashPaletteLevel, TextAndFillDifferOnlyForNormal) {
    EXPECT_EQ(&DashPalette::text(MetricLevel::normal), &DashPalette::primaryText());
    EXPECT_EQ(&DashPalette::fill(MetricLevel::normal), &DashPalette::accent());
    for (const MetricLevel level : {MetricLevel::warning, MetricLevel::critical}) {
        EXPECT_EQ(&DashPalette::text(level), &DashPalette::fill(level));
    }
    EXPECT_EQ(&DashPalette::text(MetricLevel::warning), &DashPalette::warning());
    EXPECT_EQ(&DashPalette::text(MetricLevel::critical), &DashPalette::critical());
}

TEST_F(DashPaletteTest, ColoursFollowTheApplicationPalette) {
    // Each level's colours and the score colours as a view draws them, in both appearances.
    struct Case {
        Appearance appearance;
        QColor card, primaryText, accent, critical;
    };
    // The dark card is white at 0.045 opacity, so what is behind it shows through. Critical is the
    // same in both rows.
    const Case cases[] = {
        {Appearance::light, QColor(Qt::white), white(0.12, 1.0), QColor::fromRgbF(0.08f, 0.48f, 0.96f),
         QColor::fromRgbF(1.0f, 0.36f, 0.33f)},
        {Appearance::dark, white(1.0, 0.045), white(1.0, 0.92), QColor::fromRgbF(0.36f, 0.62f, 0.95f),
         QColor::fromRgbF(1.0f, 0.36f, 0.33f)},
    };
    for (const auto& c : cases) {
        useAppearance(c.appearance);
        ASSERT_EQ(currentAppearance(), c.appearance);
        EXPECT_EQ(DashPalette::card().resolved(), c.card);
        // 90 is a normal score, where text and fill differ; 30 is critical, where they are the
        // same colour.
        EXPECT_EQ(DashPalette::text(DashPalette::level(90)).resolved(), c.primaryText);
        EXPECT_EQ(DashPalette::fill(DashPalette::level(90)).resolved(), c.accent);
        EXPECT_EQ(DashPalette::fill(DashPalette::level(30)).resolved(), c.critical);
        EXPECT_EQ(DashPalette::text(DashPalette::level(30)).resolved(), c.critical);
    }
}

TEST_F(DashPaletteTest, WarningAdaptsAndCriticalDoesNot) {
    useAppearance(Appearance::light);
    // resolved() without an argument reads the current appearance, so each value has to be taken
    // before the next switch.
    const QColor warningLight = DashPalette::warning().resolved();
    useAppearance(Appearance::dark);
    const QColor warningDark = DashPalette::warning().resolved();
    EXPECT_NE(warningLight, warningDark);
    // More red than blue keeps both variants on the warm side without fixing their exact values.
    EXPECT_GT(warningLight.redF(), warningLight.blueF());
    EXPECT_GT(warningDark.redF(), warningDark.blueF());
    EXPECT_EQ(DashPalette::critical().light(), DashPalette::critical().dark());
}

// VANTORIX_APPEARANCE forces either appearance over the desktop's palette, for Qt's own controls and
// our colours alike; any other value leaves the desktop's.
TEST_F(DashPaletteTest, TheEnvironmentForcesAnAppearanceOverTheDesktops) {
    // Case and surrounding whitespace are ignored, but the whole word must match: " Dark\n" forces
    // dark, "darker" forces nothing.
    const struct {
        const char* setting;
        std::optional<Appearance> forced;
    } settings[] = {{"dark", Appearance::dark}, {"LIGHT", Appearance::light}, {" Dark\n", Appearance::dark},
                    {"", std::nullopt},         {"auto", std::nullopt},       {"darker", std::nullopt}};
    for (const auto& c : settings) EXPECT_EQ(forcedAppearance(QByteArray(c.setting)), c.forced) << c.setting;

    // Kept to be restored at the end. The loops use EXPECT throughout, as a failing ASSERT would
    // return before that and leave the variable changed for later tests.
    const QByteArray before = qgetenv("VANTORIX_APPEARANCE");
    for (const Appearance desktop : {Appearance::light, Appearance::dark}) {
        for (const auto& c : settings) {
            SCOPED_TRACE(std::string(c.setting) + (desktop == Appearance::dark ? " on dark" : " on light"));
            // Reset for every setting, because the previous one may have forced the other
            // appearance. Without it, "auto" would be checked against a leftover palette.
            useAppearance(desktop);
            qputenv("VANTORIX_APPEARANCE", c.setting);
            applyForcedAppearance();
            // For example, "LIGHT" on a dark desktop shows light, while "auto" on a dark desktop
            // stays dark.
            const Appearance shown = c.forced.value_or(desktop);
            EXPECT_EQ(currentAppearance(), shown);
            EXPECT_EQ(DashPalette::window().resolved(), DashPalette::window().resolved(shown));
            // Qt's own palette must have switched as well: window text is light exactly when the
            // appearance is dark.
            const QColor text = QApplication::palette().color(QPalette::WindowText);
            EXPECT_EQ(text.lightnessF() > 0.5, shown == Appearance::dark);
        }
    }
    // A null value means the variable was not set, so it is removed rather than set to an empty
    // string.
    if (before.isNull()) qunsetenv("VANTORIX_APPEARANCE");
    else qputenv("VANTORIX_APPEARANCE", before);
}

TEST(DynamicColorTest, PicksTheVariantOfTheAppearance) {
    const DynamicColor c = DynamicColor::dynamic(Qt::red, Qt::blue);
    EXPECT_EQ(c.resolved(Appearance::light), QColor(Qt::red));
    EXPECT_EQ(c.resolved(Appearance::dark), QColor(Qt::blue));
}

TEST(SymbolIconsTest, DrawsKnownSymbolsTintedAtAnySize) {
    for (const char* name : {"globe", "chevron.down", "checkmark", "arrow.clockwise", "chart.xyaxis.line", "macwindow",
                             "ellipsis.circle", "chevron.right", "flame.fill", "arrow.up.forward.square"}) {
        for (const int size : {8, 16, 64}) {
            const QImage image = SymbolIcons::pixmap(QString::fromLatin1(name), size, Qt::red).toImage();
            // Fatal, because the loops below read pixels up to `size` and would run outside a
            // smaller or null image.
            ASSERT_EQ(image.size(), QSize(size, size)) << name;
            int inked = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QColor px = image.pixelColor(x, y);
                    // Fully transparent pixels carry no tint. Partly transparent ones at the edges
                    // are still checked.
                    if (px.alpha() == 0) continue;
                    ++inked;
                    EXPECT_EQ(px.green(), 0);  // only the tint is drawn
                }
            }
            EXPECT_GT(inked, 0) << name << " at " << size;
        }
    }
    // An unknown name or a size of zero gives a null result, not a blank picture.
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("globe"), 0, Qt::red).isNull());
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol"), DashPalette::accent()).isNull());
}

TEST(SymbolIconsTest, PixmapHonoursTheDevicePixelRatio) {
    const QPixmap pm = SymbolIcons::pixmap(QStringLiteral("checkmark"), 12, Qt::black, SymbolIcons::Weight::bold, 2.0);
    // The size asked for is in logical pixels: 12 at a ratio of 2 gives 24 device pixels.
    EXPECT_EQ(pm.size(), QSize(24, 24));
    EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
}

TEST_F(DashPaletteTest, IconTintIsResolvedWhenDrawn) {
    // Made once, before either switch, so a tint fixed at this point would fail one of the two
    // checks at the end.
    const QIcon icon = SymbolIcons::icon(QStringLiteral("checkmark"), DynamicColor::dynamic(Qt::black, Qt::white));
    EXPECT_EQ(icon.name(), QStringLiteral("checkmark"));
    // Returns the red channel of the last fully opaque pixel, enough to tell black from white.
    // Softened edge pixels are skipped, and -1 means nothing opaque was drawn, which fails both
    // checks.
    const auto opaqueInk = [&icon] {
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        int grey = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor px = image.pixelColor(x, y);
                if (px.alpha() == 255) grey = px.red();
            }
        }
        return grey;
    };
    useAppearance(Appearance::light);
    EXPECT_EQ(opaqueInk(), 0);
    useAppearance(Appearance::dark);
    EXPECT_EQ(opaqueInk(), 255);
}

}  // namespace
