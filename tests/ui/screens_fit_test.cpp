// No text of the main window's header and cards, the popover and the lag timeline is clipped or cut
// where it would fit: in English, Chinese, German and Japanese, light and dark, with a short and a
// long app name, and with a verdict and advice of one line and of two, each case a refresh of the
// same windows. Each label is measured against the fonts it is drawn in, whatever they are:
// - its height is at least what its text needs at its width;
// - drawn with room around it, its ink stays inside its own rectangle;
// - drawn as the window draws it, it cuts no row of its text's ink: the top rows of its first line
//   and the bottom rows of its last are those of the lines alone, in whatever faces they fall to;
// - it shows its whole text, unless that holds the long app name, which may be shortened.
// The pictures of the long name with two-line texts go to screens-fit-<screen>-<language>-<look>.png.

#include "ui/DashboardTestSupport.h"
#include "ui/FakeTimeline.h"
#include "ui/InkTestSupport.h"
#include "ui/PopoverTestSupport.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/dashboard/CardBlocks.h"
#include "ui/dashboard/DashboardHeader.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/LagTimelineEntryRow.h"
#include "ui/dashboard/MetricCards.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/timeline/LagTimelineChart.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui/timeline/TimelineRows.h"
#include "ui_style/support/UiTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using popovertest::Languages;

const QString shortName = QStringLiteral("Firefox");
const QString longName = QStringLiteral("Mozilla Firefox Developer Edition Web Content Renderer");

struct Look {
    AppLanguage language;
    Appearance appearance;
    bool longNames;
    bool twoLineTexts;

    QString name() const { return longNames ? longName : shortName; }
    std::string describe() const {
        return rawValue(language).toStdString() + (appearance == Appearance::dark ? " dark" : " light") +
               (longNames ? ", long name" : ", short name") + (twoLineTexts ? ", two-line texts" : ", one-line texts");
    }
    QString file(const char* screen) const {
        return QStringLiteral("screens-fit-%1-%2-%3.png")
            .arg(QString::fromLatin1(screen), rawValue(language),
                 appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }
};

// Each language's refreshes in turn: short and long names, one-line and two-line texts, light and
// dark, so that every kind of text follows every other in the same windows.
std::vector<Look> refreshes(AppLanguage language) {
    std::vector<Look> looks;
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        for (const bool longNames : {false, true})
            for (const bool twoLines : {false, true}) looks.push_back({language, appearance, longNames, twoLines});
    // And back to one line after two, at the end.
    looks.push_back({language, Appearance::light, false, false});
    return looks;
}

// The report of a refresh: the busy machine's apps with the look's name for the busiest, on a calm
// machine (a verdict and advice of a few words) or a struggling one (both name the app).
HealthReport reportFor(const Look& look) {
    HealthReport r = look.twoLineTexts ? dashtest::strugglingReport() : popovertest::busyReport();
    if (!look.twoLineTexts) {
        r.total = 91;
        r.grade = QStringLiteral("A  (卓越)");
        r.cpu.percent = 14;
        r.mem.usedPercent = 41;
        r.mem.pressure = MemoryPressureLevel::normal;
        r.disk.percent = 36;
        r.thermal = ThermalMetrics::status(ThermalPressureLevel::nominal);
    }
    r.disk.ioRate = DiskIORate{7.0 * 1024, 232.0 * 1024};
    for (auto* list : {&r.topCPU, &r.topMEM, &r.topDISK, &r.topNET})
        for (ZQProcessInfo& p : *list)
            if (p.displayName == shortName) p.displayName = look.name();
    for (AppNetUsage& app : r.netApps)
        if (app.name == shortName) app.name = look.name();
    r.netApps.insert(r.netApps.begin(), AppNetUsage{look.name(), 3.1 * 1048576, 45 * 1024});
    return r;
}

std::vector<LagEvent> eventsFor(const Look& look) {
    std::vector<LagEvent> events = timelinefixture::yearOfEvents();
    for (LagEvent& event : events)
        for (LagCulprit& culprit : event.culprits)
            if (culprit.name == shortName) culprit.name = look.name();
    return events;
}

QString withoutSpaces(QString text) {
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.remove(space);
}

// The rows of `label` with ink outside its rectangle when it is drawn as it is now, with room all
// round: the label keeps its content rectangle, and so its lines, while its widget grows by `room`.
int inkOutside(TextLabel& label) {
    constexpr int room = 24;
    const QRect geometry = label.geometry();
    const QMargins margins = label.contentsMargins();
    label.setContentsMargins(margins + QMargins(room, room, room, room));
    label.setGeometry(geometry.adjusted(-room, -room, room, room));
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    label.setContentsMargins(margins);
    label.setGeometry(geometry);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        const bool outsideRow = y < room || y >= room + geometry.height();
        for (int x = 0; x < image.width(); ++x) {
            const bool outside = outsideRow || x < room || x >= room + geometry.width();
            // Not a trace of antialiasing (a glyph's edge covering a few hundredths of the pixel
            // beside it), but any ink a person would miss.
            if (outside && qAlpha(image.pixel(x, y)) > 16) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

struct Faults {
    std::vector<std::string> found;
    void add(const Look& look, const QString& screen, const QWidget& widget, const QString& text, const QString& what) {
        found.push_back(look.describe() + ", " + screen.toStdString() + ": " + widget.metaObject()->className() + " " +
                        widget.objectName().toStdString() + " \"" + text.left(60).toStdString() + "\" " +
                        what.toStdString());
    }
};

// Every shown label of `root` (and `extra` custom text widgets) measured as the file's head says.
void measure(QWidget& root, const QString& screen, const Look& look, Faults& faults,
             const std::function<bool(const QWidget&)>& skip = {}) {
    for (TextLabel* label : root.findChildren<TextLabel*>()) {
        if (!label->isVisibleTo(root.window()) || label->text().trimmed().isEmpty() || label->width() <= 0) continue;
        if (skip && skip(*label)) continue;
        const QString text = label->text();
        const int needs = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() < needs)
            faults.add(look, screen, *label, text, QStringLiteral("is %1 high, its text needs %2").arg(label->height()).arg(needs));
        if (!label->isSelectable()) {
            if (const int rows = inkOutside(*label))
                faults.add(look, screen, *label, text, QStringLiteral("draws %1 rows of ink outside itself").arg(rows));
            if (const QString cut = inktest::cutEdges(*label); !cut.isEmpty())
                faults.add(look, screen, *label, text, QStringLiteral("cuts ") + cut);
        }
        if (look.longNames && text.contains(longName)) continue;  // may be shortened
        const QString shown = label->wraps() ? label->shownLines().join(u' ') : label->shownText();
        if (withoutSpaces(shown) != withoutSpaces(text)) {
            faults.add(look, screen, *label, text, QStringLiteral("shows only \"%1\"").arg(shown));
        } else if (!label->wraps()) {
            const QFontMetricsF metrics(label->fittedFont(label->contentsRect().width()));
            if (metrics.horizontalAdvance(text) > label->contentsRect().width() + 0.5)
                faults.add(look, screen, *label, text, QStringLiteral("is wider than its %1 pixels").arg(label->contentsRect().width()));
        }
    }
}

// Widgets that draw their own text: never given less than they ask for.
void measureSized(const QWidget& widget, const QString& screen, const Look& look, Faults& faults, const QString& text) {
    if (!widget.isVisibleTo(widget.window())) return;
    const QSize hint = widget.sizeHint();
    if (widget.width() < hint.width() || widget.height() < hint.height())
        faults.add(look, screen, widget, text,
                   QStringLiteral("is %1×%2, it asks for %3×%4").arg(widget.width()).arg(widget.height()).arg(hint.width()).arg(hint.height()));
}

void settle() {
    uitest::drainEvents();
    uitest::drainEvents();
}

void save(QWidget& window, const Look& look, const char* screen) {
    if (!look.longNames || !look.twoLineTexts) return;
    EXPECT_TRUE(window.grab().save(popovertest::outputPath(look.file(screen)))) << screen;
}

constexpr AppLanguage languages[] = {AppLanguage::en, AppLanguage::zhHans, AppLanguage::de, AppLanguage::ja};

TEST(ScreensFit, HeaderAndCardsOfTheMainWindow) {
    Faults faults;
    int twoLineVerdicts = 0;
    for (const AppLanguage language : languages) {
        Languages tables(language);
        popovertest::PopoverState state(dashtest::healthyReport());
        dashtest::FakeDesktop desktop;
        DashboardWindow window(state.menuBarState, tables.controller, desktop.actions());
        window.resize(DashboardWindow::defaultWindowSize);
        window.show();
        for (const Look& look : refreshes(language)) {
            uitest::useAppearance(look.appearance);
            const HealthReport report = reportFor(look);
            window.setReport(report, report.netApps);
            settle();
            DashboardContent* content = window.content();
            DashboardHeader* header = content->header();
            if (header->conclusionLabel()->shownLines().size() == 2 && header->adviceLabel()->shownLines().size() == 2)
                ++twoLineVerdicts;
            measure(*header, QStringLiteral("header"), look, faults);
            measureSized(*header->thermalBadge(), QStringLiteral("header"), look, faults, header->thermalBadge()->title());
            measure(*content->metricsRow(), QStringLiteral("cards"), look, faults);
            measure(*content->lagTimelineRow(), QStringLiteral("timeline row"), look, faults);
            for (const CardHeading* heading : content->metricsRow()->findChildren<CardHeading*>()) {
                if (heading->isVisibleTo(&window) && (heading->shownTitle() != heading->title() || heading->shownValue() != heading->value()))
                    faults.add(look, QStringLiteral("cards"), *heading, heading->title() + u' ' + heading->value(),
                               QStringLiteral("shows only \"%1 %2\"").arg(heading->shownTitle(), heading->shownValue()));
                if (heading->height() < heading->sizeHint().height())
                    faults.add(look, QStringLiteral("cards"), *heading, heading->title(), QStringLiteral("is squeezed"));
            }
            save(window, look, "main");
        }
        uitest::useAppearance(Appearance::light);
    }
    for (const std::string& fault : faults.found) ADD_FAILURE() << fault;
    EXPECT_GT(twoLineVerdicts, 0) << "no refresh gave the header a two-line verdict and advice";
}

TEST(ScreensFit, Popover) {
    Faults faults;
    for (const AppLanguage language : languages) {
        Languages tables(language);
        popovertest::PopoverState state(popovertest::busyReport());
        MenuBarPopoverView view(state.snap, state.menuBarState, tables.controller);
        view.show();
        for (const Look& look : refreshes(language)) {
            uitest::useAppearance(look.appearance);
            state.snap.setReport(reportFor(look));
            settle();
            measure(view, QStringLiteral("popover"), look, faults);
            if (auto* picker = view.sortPicker()) measureSized(*picker, QStringLiteral("popover"), look, faults, QStringLiteral("sort"));
            save(view, look, "popover");
        }
        uitest::useAppearance(Appearance::light);
    }
    for (const std::string& fault : faults.found) ADD_FAILURE() << fault;
}

// The header, the chart and the newest event's card, as the window builds them.
TEST(ScreensFit, LagTimeline) {
    Faults faults;
    for (const AppLanguage language : languages) {
        Languages tables(language);
        timelinetest::FakeTimeline fake;
        LagTimelineWindow window(fake, tables.controller);
        fake.window = &window;
        window.resize(880, 640);
        window.show();
        for (const Look& look : refreshes(language)) {
            uitest::useAppearance(look.appearance);
            fake.events = eventsFor(look);
            window.choose({TimelineRangePreset::days7, std::nullopt, std::nullopt});
            settle();
            const std::vector<const LagEventCard*> cards = window.cards();
            ASSERT_FALSE(cards.empty()) << look.describe();
            const QWidget* first = cards.front();
            // Only the first card of the list: the others are the list's to build.
            measure(window, QStringLiteral("timeline"), look, faults, [first](const QWidget& label) {
                const LagEventCard* card = nullptr;
                for (const QWidget* w = &label; w && !card; w = w->parentWidget()) card = qobject_cast<const LagEventCard*>(w);
                return card && card != first;
            });
            if (const QWidget* badge = window.row(QStringLiteral("timeline.counts")))
                measureSized(*badge, QStringLiteral("timeline"), look, faults, window.countText());
            if (const QWidget* chart = window.chart()) {
                if (chart->height() < chart->minimumSizeHint().height())
                    faults.add(look, QStringLiteral("timeline"), *chart, QString(), QStringLiteral("is squeezed"));
            }
            save(window, look, "timeline");
        }
        uitest::useAppearance(Appearance::light);
    }
    for (const std::string& fault : faults.found) ADD_FAILURE() << fault;
}

}  // namespace
