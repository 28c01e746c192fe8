/*
 * Builds the timeline's widgets once and afterwards only refills them from a stored copy of the
 * view model's state. Data comes in through display(), which replaces the copy and calls render();
 * choices go out through the actions object, and the range on screen changes when a new state
 * comes back. The selected event is the one piece of data kept here, and the list and the chart
 * are both told whenever it changes. Changes of language and appearance also end in render(), so
 * texts and colours that depend on them belong there and not in the build functions.
 */
#include "ui/timeline/LagTimelineWindow.h"

#include "localization/L10n.h"
#include "ui/common/Accessibility.h"
#include "ui/common/DetachedMenu.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/timeline/CustomRangeEditor.h"
#include "ui/timeline/LagChartStyle.h"
#include "ui/timeline/LagTimelineChart.h"
#include "ui/timeline/TimelineEventList.h"
#include "ui_style/DashPalette.h"
#include "ui_style/LanguageController.h"
#include "ui_style/MenuChoice.h"
#include "ui_style/MenuRefill.h"
#include "ui_style/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Hands back the colour unresolved; the badge resolves it while painting, so a repaint is enough
// to follow a change of appearance. The secondary tone leaves the switch and shares the final
// return.
const DynamicColor& toneColor(LagTimeline::BadgeTone tone) {
    switch (tone) {
        case LagTimeline::BadgeTone::orange: return SystemColors::orange();
        case LagTimeline::BadgeTone::green: return SystemColors::green();
        case LagTimeline::BadgeTone::purple: return SystemColors::purple();
        case LagTimeline::BadgeTone::secondary: break;
    }
    return DashPalette::secondaryText();
}

// Asked for at each use instead of being stored, so a later render can follow a change of the
// system's time zone.
QTimeZone zone() {
    return QTimeZone::systemTimeZone();
}

}  // namespace

// A glowing dot and the counts in a faint capsule.
class CountBadge : public QWidget {
public:
    explicit CountBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("timeline.counts"));
        Accessibility::setCombined(this);
        // Maximum lets the badge shrink below its hint when the header is narrow, but not grow
        // beyond its text.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void set(const QString& text, LagTimeline::BadgeTone tone) {
        text_ = text;
        tone_ = tone;
        setAccessibleName(text);
        // The preferred width depends on the text, so the layout has to ask for it again; update()
        // alone would repaint the new text in the old width.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    LagTimeline::BadgeTone tone() const { return tone_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The width is left padding 8, dot 6, gap 6, the text and right padding 8. A text of 50.3
        // pixels is rounded up to 51 and given 2 spare, making 81 in total; the spare keeps
        // rounding from eliding a text that fits. The same numbers appear in paintEvent() and must
        // change together.
        const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 2;
        return {8 + 6 + 6 + text + 8, metrics.height() + 10};
    }
    // At 40 pixels wide, 12 are left for the text after the 28 of dot and padding, so a squeezed
    // badge still shows its dot.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(DashPalette::tertiaryText().resolved(), 0.3));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor dot = toneColor(tone_).resolved();
        const QPointF centre(8 + 3, height() / 2.0);
        // Three faint discs of radius 6, 5 and 4 lie over one another, so the glow thickens
        // towards the dot. Around the centre at x = 11 the widest reaches from 5 to 17, clear of
        // the text that starts at 20.
        for (int ring = 3; ring >= 1; --ring) {
            painter.setBrush(withAlpha(dot, 0.35 / 3));
            painter.drawEllipse(centre, 3.0 + ring, 3.0 + ring);
        }
        // The solid dot goes on after the glow, which would otherwise tint it.
        painter.setBrush(dot);
        painter.drawEllipse(centre, 3, 3);
        painter.setPen(DashPalette::secondaryText().resolved());
        painter.setFont(font());
        const QRect textRect = rect().adjusted(8 + 6 + 6, 0, -8, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text_, Qt::ElideRight, textRect.width()));
    }

private:
    QString text_;
    LagTimeline::BadgeTone tone_ = LagTimeline::BadgeTone::secondary;
};

// The chart's rounded card.
class ChartCard : public QWidget {
public:
    explicit ChartCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("timeline.chart")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(DashPalette::card().resolved());
        painter.setPen(QPen(DashPalette::cardStroke().resolved(), 1));
        // A 1-pixel pen is centred on its path, so half a pixel of inset keeps the whole stroke
        // inside the widget and on full pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A symbol and a sentence when the range has no events (or no records at all).
class TimelineEmptyState : public QWidget, public Accessibility::AccessibleText {
public:
    explicit TimelineEmptyState(QWidget* parent) : QWidget(parent) {
        Accessibility::install();
        setObjectName(QStringLiteral("timeline.empty"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(bool covered) {
        covered_ = covered;
        // The covered state is taller by the criteria's 42 pixels, so the layout must ask for the
        // size again.
        updateGeometry();
        update();
    }
    bool covered() const { return covered_; }
    QString message() const {
        return covered_ ? L(QStringLiteral("所选范围内没有检测到卡顿")) : L(QStringLiteral("所选范围内没有采集记录"));
    }
    QString criteria() const {
        return L(QStringLiteral("判定标准：CPU 持续约 10 秒超过 85%、内存压力变黄/变红、或几分钟内 Swap 增加超过 1GB。"));
    }
    // Gives 158 pixels when covered and 116 when not: margin 30, symbol 28, gap 8, message 20,
    // then 8 + 34 for the criteria if shown, and margin 30. paintEvent() steps through the same
    // heights, so a change in one needs the other.
    QSize sizeHint() const override { return {300, 30 + 28 + 8 + 20 + (covered_ ? 8 + 34 : 0) + 30}; }
    // The sentences are painted and not held by child labels, so a screen reader gets them from
    // here. They are looked up at each call and thus follow the language shown.
    QString accessibleText() const override { return covered_ ? message() + QLatin1Char('\n') + criteria() : message(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Top of the next item: the symbol stands at 30, the message at 66 and the criteria at 94,
        // ending at 128 with the bottom margin below.
        qreal y = 30;
        const QColor tint = (covered_ ? SystemColors::green() : DashPalette::secondaryText()).resolved();
        SymbolIcons::paint(painter, covered_ ? QStringLiteral("checkmark.seal") : QStringLiteral("chart.xyaxis.line"),
                           QRectF(width() / 2.0 - 14, y, 28, 28), tint);
        y += 28 + 8;
        painter.setFont(AppFont::font(13));
        painter.setPen(DashPalette::primaryText().resolved());
        painter.drawText(QRectF(0, y, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter, message());
        // The criteria explain what was looked for and not found, which has no meaning when
        // nothing was recorded.
        if (!covered_) return;
        y += 20 + 8;
        painter.setFont(AppFont::font(11));
        painter.setPen(DashPalette::secondaryText().resolved());
        painter.drawText(QRectF(20, y, width() - 40, 34), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, criteria());
    }

private:
    bool covered_ = false;
};

namespace {

// The window is laid out around text boxes.
TextLabel* label(QWidget* parent, const DynamicColor& color, int size, QFont::Weight weight = QFont::Normal) {
    return new TextLabel(color, AppFont::font(size, weight), TextLabel::Sizing::textBox, parent);
}

// Sets no text: render() does that, so that a change of language reaches the button too. The id
// becomes the object name, by which row() can find it.
QPushButton* button(QWidget* parent, const QString& id) {
    auto* b = new QPushButton(parent);
    b->setObjectName(id);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

LagTimelineWindow::LagTimelineWindow(LagTimelineActions& actions, QWidget* parent)
    : LagTimelineWindow(actions, LanguageController::shared(), parent) {}

// Records the language in force as builtFor_, which languageChanged() later compares against to
// tell whether anything on screen has to change.
LagTimelineWindow::LagTimelineWindow(LagTimelineActions& actions, LanguageController& language, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      language_(language),
      builtFor_(language.effective()) {
    Accessibility::install();
    setObjectName(QStringLiteral("vantorix.timeline"));
    setMinimumSize(640, 520);
    setAutoFillBackground(true);
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);

    // Each of these calls appends to the same layout, so their order is the order on screen.
    buildHeader(content);
    buildRangeAndChart(content);
    buildStatusRows(content);
    buildEventList(content);
    status_ = label(this, SystemColors::green(), 12);
    status_->setObjectName(QStringLiteral("timeline.status"));
    content->addWidget(status_);

    customEditor_ = new CustomRangeEditor(this);
    // Applying the editor's dates takes the same path as a menu choice, so the old selection and
    // scroll position are dropped here as well.
    connect(customEditor_, &CustomRangeEditor::applied, this, [this](const QDateTime& start, const QDateTime& end) {
        choose(TimelineRangeSelection{TimelineRangePreset::custom, start, end});
    });

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        // With the window as context the keys work whichever child has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    connect(&language_, &LanguageController::changed, this, &LagTimelineWindow::languageChanged);

    // Must come last: render() writes to the widgets made above, and their pointers have no value
    // until then.
    render();
}

// The widgets were created with this window or one of its descendants as parent, so Qt's object
// tree deletes them.
LagTimelineWindow::~LagTimelineWindow() = default;

// The title, the range menu and the count badge.
void LagTimelineWindow::buildHeader(QVBoxLayout* content) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Painted in the text colour of the appearance in force each time it is drawn.
    auto* titleIcon = new SymbolView(QStringLiteral("waveform.path.ecg"), 16, DashPalette::primaryText(), this);
    titleIcon->setWeight(SymbolIcons::Weight::semibold);
    titleIcon->setObjectName(QStringLiteral("timeline.titleIcon"));
    title_ = label(this, DashPalette::primaryText(), 14, QFont::DemiBold);
    header->addWidget(titleIcon);
    // Takes 6 back from the row's spacing of 12, so that the icon and the title read as one
    // heading.
    header->addSpacing(-6);
    header->addWidget(title_);
    rangeMenu_ = new QToolButton(this);
    rangeMenu_->setObjectName(QStringLiteral("timeline.range"));
    rangeMenu_->setPopupMode(QToolButton::InstantPopup);
    rangeMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rangeMenu_->setAutoRaise(true);
    rangeMenu_->setIcon(SymbolIcons::icon(QStringLiteral("calendar"), DashPalette::accent()));
    // Starts empty and stays the same menu from then on; render() has its items replaced through
    // rebuildRangeMenu().
    rangeMenu_->setMenu(new QMenu(rangeMenu_));
    rangeMenu_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(rangeMenu_);
    header->addStretch(1);
    badge_ = new CountBadge(this);
    badge_->setFont(AppFont::font(11, QFont::Medium, true));
    header->addWidget(badge_);
    content->addLayout(header);
}

// The range's dates, the chart card, its legend and the hint under it.
void LagTimelineWindow::buildRangeAndChart(QVBoxLayout* content) {
    // Range dates.
    auto* dates = new QWidget(this);
    dates->setObjectName(QStringLiteral("timeline.rangeDates"));
    auto* datesRow = new QHBoxLayout(dates);
    datesRow->setContentsMargins(0, 0, 0, 0);
    rangeDates_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11), dates);
    firstRecorded_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(11), dates);
    for (TextLabel* line : {rangeDates_, firstRecorded_}) line->setElideMode(Qt::ElideRight);
    // The stretch gives the range dates the spare width, which pushes the first-recorded date to
    // the right edge.
    datesRow->addWidget(rangeDates_, 1);
    datesRow->addWidget(firstRecorded_);
    content->addWidget(dates);

    // Chart card.
    auto* chartCard = new ChartCard(this);
    auto* chartLayout = new QVBoxLayout(chartCard);
    chartLayout->setContentsMargins(12, 12, 12, 12);
    chart_ = new LagTimelineChart(chartCard);
    chartLayout->addWidget(chart_);
    content->addWidget(chartCard);
    // A click in the chart and a click on a card end in the same method, which keeps the two
    // highlights in step.
    connect(chart_, &LagTimelineChart::eventSelected, this, &LagTimelineWindow::selectEvent);
    // A clicked day is asked for as a custom range with that day as both start and end.
    connect(chart_, &LagTimelineChart::daySelected, this, [this](const QDateTime& day) {
        choose(TimelineRangeSelection{TimelineRangePreset::custom, day, day});
    });

    legend_ = new TimelineLegend(this);
    content->addWidget(legend_);
    dayHint_ = label(this, DashPalette::secondaryText(), 11);
    content->addWidget(dayHint_);
}

// The query's rows: loading, a failed query with its retry, unreadable history.
void LagTimelineWindow::buildStatusRows(QVBoxLayout* content) {
    loadingRow_ = new QWidget(this);
    loadingRow_->setObjectName(QStringLiteral("timeline.loading"));
    auto* loading = new QHBoxLayout(loadingRow_);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(loadingRow_);
    // An empty range of 0 to 0 puts the bar in its busy mode, as the query reports no progress to
    // show.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 8);
    loading->addWidget(spinner);
    loadingText_ = label(loadingRow_, DashPalette::primaryText(), 13);
    loading->addWidget(loadingText_, 1);
    content->addWidget(loadingRow_);

    loadErrorRow_ = new QWidget(this);
    auto* loadError = new QHBoxLayout(loadErrorRow_);
    loadError->setContentsMargins(0, 0, 0, 0);
    loadErrorText_ = label(loadErrorRow_, SystemColors::orange(), 12);
    retry_ = button(loadErrorRow_, QStringLiteral("timeline.retry"));
    // The selection is read when the button is clicked, so a retry asks for the range then on
    // display and not the one from construction.
    connect(retry_, &QAbstractButton::clicked, this, [this] { choose(state_.selection); });
    loadError->addWidget(loadErrorText_);
    loadError->addWidget(retry_);
    loadError->addStretch(1);
    content->addWidget(loadErrorRow_);
    storageError_ = label(this, SystemColors::orange(), 12);
    storageError_->setObjectName(QStringLiteral("timeline.error"));
    storageError_->setMaxLines(TextLabel::anyLines);
    content->addWidget(storageError_);
}

// The events' title and export button, the empty state, the list, and the filler in its place.
void LagTimelineWindow::buildEventList(QVBoxLayout* content) {
    auto* eventsHeader = new QHBoxLayout;
    eventsTitle_ = label(this, DashPalette::primaryText(), 14, QFont::Bold);
    export_ = button(this, QStringLiteral("timeline.export"));
    // Passes no range along. render() enables the button only while the query counts as succeeded.
    connect(export_, &QAbstractButton::clicked, this, [this] { actions_.exportTimelineReport(); });
    eventsHeader->addWidget(eventsTitle_);
    eventsHeader->addStretch(1);
    eventsHeader->addWidget(export_);
    content->addLayout(eventsHeader);

    emptyState_ = new TimelineEmptyState(this);
    content->addWidget(emptyState_);
    list_ = new TimelineEventList(this);
    // The list makes the cards itself, so this hook is how their signals reach the window. It has
    // to be set before the first events are handed over, which happens in the constructor's
    // render().
    list_->setWiring([this](LagEventCard* card) { wire(card); });
    content->addWidget(list_, 1);

    // Takes the list's room while there is no list, so the rows above keep their places.
    filler_ = new QWidget(this);
    // List and filler have the same stretch, and render() shows exactly one of them at a time.
    filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    content->addWidget(filler_, 1);
}

void LagTimelineWindow::display(const LagTimelineState& state) {
    // Replaces the whole state, so the caller passes complete fields and not just what changed.
    // render() must follow at once, because list and chart were last filled from the old contents
    // of this member.
    state_ = state;
    render();
}

// Leaves state_ alone: header and dates keep the old range until display() brings the new one.
void LagTimelineWindow::choose(const TimelineRangeSelection& selection) {
    selectedEventID_.reset();
    // The new list opens at its top, not where a scroll to the old selection was heading.
    list_->stopScrolling();
    list_->verticalScrollBar()->setValue(0);
    list_->setSelected(selectedEventID_);
    chart_->display(&state_.snapshot, LagTimeline::querySucceeded(state_), selectedEventID_);
    // Asked last, so that an answer, even one delivered from inside this call, meets a selection
    // already cleared and a list already at its top.
    actions_.selectTimelineRange(selection);
}

// Presets carry no dates of their own, so both ends go out empty. For the custom item nothing is
// requested until the editor reports applied, and the present range and selection stay as they
// are.
void LagTimelineWindow::chooseFromMenu(TimelineRangePreset preset) {
    if (preset != TimelineRangePreset::custom) {
        choose(TimelineRangeSelection{preset, std::nullopt, std::nullopt});
        return;
    }
    // UTC is enough for now, since date-times are compared as instants whatever their zone.
    const auto [start, end] = LagTimeline::customDefaults(state_, QDateTime::currentDateTimeUtc());
    customEditor_->open(*rangeMenu_, start, end);
}

void LagTimelineWindow::selectEvent(const QUuid& id) {
    // Choosing the selected event again changes nothing, so it does not set the list scrolling
    // either. With no selection the comparison is false and the method goes on.
    if (selectedEventID_ == id) return;
    selectedEventID_ = id;
    list_->setSelected(selectedEventID_);
    chart_->display(&state_.snapshot, LagTimeline::querySucceeded(state_), selectedEventID_);
    list_->scrollTo(id);
}

const LagEventCard* LagTimelineWindow::card(const QUuid& id) const {
    return list_->card(id);
}

std::vector<const LagEventCard*> LagTimelineWindow::cards() const {
    // Copies the pointers, not the cards, which remain the list's. A caller should not hold them
    // across new events or a change of language, when cards can be replaced.
    return {list_->cards().begin(), list_->cards().end()};
}

QString LagTimelineWindow::countText() const {
    // Reads back what the badge was last given instead of working it out again, so it tells what
    // is really on screen.
    return badge_->text();
}

LagTimeline::BadgeTone LagTimelineWindow::countTone() const {
    return badge_->tone();
}

QWidget* LagTimelineWindow::row(const QString& objectName) const {
    // Searches the descendants at every depth and returns null when none has the name. A row that
    // is hidden is still found.
    return findChild<QWidget*>(objectName);
}

int LagTimelineWindow::scrollOffset() const {
    return list_->verticalScrollBar()->value();
}

void LagTimelineWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The range is asked for again at each show, so a window reopened later does not stay on an
    // old answer. Unlike choose(), this keeps the selected event and the scroll position.
    actions_.selectTimelineRange(state_.selection);
}

void LagTimelineWindow::changeEvent(QEvent* event) {
    // PaletteChange is not among these types: render() itself sets the palette, and answering that
    // event would call render() from within render().
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::LanguageChange) render();
    QWidget::changeEvent(event);
}

// Brings the widgets in line with state_, the language and the appearance, whichever of them
// changed. It sets everything anew and asks nothing of the view model, so it can be called at any
// time after construction.
void LagTimelineWindow::render() {
    // First: the list holds the events shown until it is told of others.
    renderEvents();
    QPalette p = palette();
    // The palette gets a fixed colour, not one that follows the appearance, so it has to be
    // resolved again here after each change.
    p.setColor(QPalette::Window, DashPalette::window().resolved());
    setPalette(p);
    const QLocale locale = L10n::shared().locale();
    const TimelineSnapshot& snapshot = state_.snapshot;
    const bool succeeded = LagTimeline::querySucceeded(state_);

    title_->setText(L(QStringLiteral("卡顿时间线")));
    setWindowTitle(title_->text());
    rangeMenu_->setText(LagTimeline::presetTitle(state_.selection.preset));
    // An open menu is left alone until it closes. The function reads state_ when it runs, so a
    // delayed refill ticks the range in force by then.
    MenuRefill::whenClosed(*rangeMenu_->menu(), [this] { rebuildRangeMenu(); });
    badge_->set(LagTimeline::countText(state_), LagTimeline::countTone(state_));

    rangeDates_->setText(LagTimeline::rangeDateText(state_, locale, zone()));
    firstRecorded_->setVisible(snapshot.firstRecordedAt.has_value());
    // Read only when there is a date; otherwise the label keeps its old text, which the line above
    // has hidden.
    if (snapshot.firstRecordedAt) {
        firstRecorded_->setText(
            L(QStringLiteral("开始记录：%@"), {LocalizedArg::string(LagTimeline::dateText(*snapshot.firstRecordedAt, locale, zone()))}));
    }

    chart_->display(&snapshot, succeeded, selectedEventID_);
    legend_->setResolution(snapshot.resolution);
    dayHint_->setText(L(QStringLiteral("点击某天查看当天详情；也可从范围菜单选择单日")));
    dayHint_->setVisible(snapshot.resolution == TimelineResolution::day);

    loadingText_->setText(L(QStringLiteral("正在读取历史记录…")));
    loadingRow_->setVisible(state_.isLoading);
    const LagTimeline::ErrorRow error = LagTimeline::errorRow(state_);
    loadErrorRow_->setVisible(error == LagTimeline::ErrorRow::loadError);
    if (state_.loadError) loadErrorText_->setText(state_.loadError->resolved());
    retry_->setText(L(QStringLiteral("重试")));
    storageError_->setVisible(error == LagTimeline::ErrorRow::storageError);
    storageError_->setText(storageErrorText(snapshot).resolved());

    eventsTitle_->setText(L(QStringLiteral("事件（最新在前）")));
    list_->setAccessibleName(eventsTitle_->text());  // the area reads as the title above it
    export_->setText(L(QStringLiteral("导出所选范围")));
    // Export can be disabled while the list still shows events, for instance when a load error
    // arrives with a snapshot that has some.
    export_->setEnabled(succeeded);

    const LagTimeline::EventsRow events = LagTimeline::eventsRow(state_);
    emptyState_->setVisible(events == LagTimeline::EventsRow::emptyCovered || events == LagTimeline::EventsRow::emptyUncovered);
    // For a list, or no row at all, this passes false to a widget that was hidden just above, so
    // the wrong message is not seen.
    emptyState_->set(events == LagTimeline::EventsRow::emptyCovered);
    list_->setVisible(events == LagTimeline::EventsRow::list);
    // The filler also stands below the empty state, and alone while a query runs without events,
    // so the rows above do not spread out.
    filler_->setVisible(events != LagTimeline::EventsRow::list);

    // The message is kept unresolved in the state and turned into text here, so a status already
    // on display changes language with the rest. An empty text hides the line.
    const QString status = state_.statusMessage.resolved();
    status_->setVisible(!status.isEmpty());
    status_->setText(status);
    status_->setColor(state_.isSuccessStatus ? SystemColors::green() : SystemColors::orange());

    customEditor_->retranslate();
}

void LagTimelineWindow::rebuildRangeMenu() {
    QMenu* menu = rangeMenu_->menu();
    menu->clear();
    // clear() removes the actions, while the group that tied the previous ones together is a
    // separate object and has to be dropped by itself.
    MenuChoice::forgetGroups(*menu);
    QActionGroup* oneRange = MenuChoice::oneOf(*menu);
    for (const TimelineRangePreset preset : allTimelineRangePresets) {
        QAction* item =
            MenuChoice::add(*menu, LagTimeline::presetTitle(preset), preset == state_.selection.preset, oneRange);
        // The preset is captured by value, because the loop variable is gone by the time an item
        // is triggered.
        connect(item, &QAction::triggered, this, [this, preset] { chooseFromMenu(preset); });
        // Named by the raw value and not the title, so an item can be found by the same name in
        // each language.
        item->setObjectName(rawValue(preset));
    }
}

void LagTimelineWindow::renderEvents() {
    // Events still listed keep their cards, which after a change of language would keep their old
    // texts too. Remaking them first lets setEvents() fill the list with new ones.
    if (cardsStale_) {
        cardsStale_ = false;
        list_->remakeCards();
    }
    // Cards of events still listed keep their identity.
    list_->setEvents(state_.snapshot.events, selectedEventID_);
}

// Runs for a card the list has made. The connections belong to card and window both and end when
// either is destroyed, so a dropped card needs no unwiring.
void LagTimelineWindow::wire(LagEventCard* card) {
    connect(card, &LagEventCard::selectRequested, this, &LagTimelineWindow::selectEvent);
    connect(card, &LagEventCard::culpritAction, this, &LagTimelineWindow::runCulpritAction);
    connect(card, &LagEventCard::culpritMenuRequested, this, &LagTimelineWindow::showCulpritMenu);
    // Moves between rows go back to the list, since a single card does not know its neighbours.
    connect(card, &LagEventCard::moveRequested, this, [this](QWidget* row, RowKeys::Move move) { list_->move(row, move); });
}

void LagTimelineWindow::runCulpritAction(const LagCulprit& culprit, LagEventCategory category,
                                         CulpritProcessRow::Action action) {
    switch (action) {
        // Asks nothing of the view model; selecting an event arrives separately, through the
        // card's selectRequested signal.
        case CulpritProcessRow::Action::select: break;
        case CulpritProcessRow::Action::activate: actions_.activateApp(culprit); break;
        case CulpritProcessRow::Action::inspect: actions_.inspectInDashboard(culprit, category); break;
        case CulpritProcessRow::Action::reveal: actions_.revealInFileManager(culprit); break;
    }
}

void LagTimelineWindow::showCulpritMenu(const LagCulprit& culprit, LagEventCategory category, const QPoint& globalPos) {
    QMenu* menu = DetachedMenu::create();
    for (const CulpritProcessRow::Action action : CulpritProcessRow::commands) {
        // Culprit and category are copied into the command. The references may point into a card
        // or snapshot that a new answer replaces while the menu is still open.
        DetachedMenu::addCommand(*menu, CulpritProcessRow::actionTitle(action), this,
                                 [this, culprit, category, action] { runCulpritAction(culprit, category, action); });
    }
    DetachedMenu::open(menu, globalPos, *this);
}

void LagTimelineWindow::languageChanged() {
    // A signal that leaves the effective language as it was stops here, so the user's selection
    // and scroll position survive it.
    if (language_.effective() == builtFor_) return;
    builtFor_ = language_.effective();
    // As a window built afresh in the new language: nothing highlighted, the editor closed with its
    // dates at now, cards in the new language, and the range asked for again while on screen.
    selectedEventID_.reset();
    customEditor_->reset();
    list_->stopScrolling();
    list_->verticalScrollBar()->setValue(0);
    // Only marks the cards; renderEvents(), the first step of the render() below, remakes them.
    // Set after render(), the flag would leave the old texts on screen until the next one.
    cardsStale_ = true;
    render();
    // A hidden window need not ask now, because showEvent() does so when it next appears.
    if (isVisible()) actions_.selectTimelineRange(state_.selection);
}
