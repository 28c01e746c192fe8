/*
 * Draws the timeline's lag events as cards, each with up to three culprit rows, and the legend
 * under the chart's colours. A card and its rows hold copies of their data, and a card replaces
 * its rows whenever its event or the language changes. Mouse, keyboard and menu input on a row
 * leaves it as a signal; the card adds the event's id, or the culprit and the event's category,
 * and emits its own. Rows and cards never move the focus themselves: they list their stops in
 * order, and TimelineEventList walks those lists. Colours and selection are read at paint time, so
 * a state change needs little more than update().
 */
#include "ui/timeline/TimelineRows.h"

#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "metrics/MemoryMetrics.h"
#include "ui/common/Accessibility.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui/timeline/LagChartStyle.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui_style/DashPalette.h"
#include "ui_style/SymbolIcons.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int buttonSide = 26;
constexpr int headlineLines = 3;
// Three buttons and the two 4-pixel gaps between them: 3 * 26 + 2 * 4 = 86. It has to follow the
// number of utilityActions and the spacing of the action layout.
constexpr int buttonsWidth = 3 * buttonSide + 2 * 4;

// The result is a plain QColor fixed at the moment of the call, so painting code asks for it anew
// on each paint instead of keeping it.
QColor alpha(const DynamicColor& color, qreal opacity) {
    return withAlpha(color.resolved(), opacity);
}

const DynamicColor& separatorColor() {
    static const DynamicColor color(QColor(0, 0, 0, 60), QColor(255, 255, 255, 60));
    return color;
}

const DynamicColor& quaternaryLabel() {
    static const DynamicColor color(QColor(0, 0, 0, 64), QColor(255, 255, 255, 64));
    return color;
}

struct ActionInfo {
    CulpritProcessRow::Action action;
    const char* symbol;
    const char* title;
    const char* whose;  // the title naming the app, for a screen reader that reads the button alone
    const char* id;
};

// One table feeds both the buttons, left to right, and actionTitle(). Symbols and ids are read as
// Latin-1, while the titles go through UTF-8 and then L(), so they double as translation keys.
// Action::select has no entry, since the row itself stands for it.
constexpr ActionInfo utilityActions[] = {
    {CulpritProcessRow::Action::activate, "arrow.up.forward.app", "切换至该应用", "切换至「%@」", "timeline.culprit.activate"},
    {CulpritProcessRow::Action::inspect, "chart.bar.xaxis", "查看实时指标", "查看「%@」的实时指标", "timeline.culprit.inspect"},
    {CulpritProcessRow::Action::reveal, "folder", "在访达中显示", "在访达中显示「%@」", "timeline.culprit.reveal"},
};

// A square icon button that lights up with its row: on a plate, in the primary colour.
IconButtonLook utilityLook() {
    return {
        .color = withAlpha(DashPalette::secondaryText(), 0.65),
        .hoverColor = DashPalette::primaryText(),
        .plate = withAlpha(quaternaryLabel(), 0.4),
        .pressedPlate = withAlpha(quaternaryLabel(), 0.8),
        .cornerRadius = 4,
    };
}

}  // namespace

// The track in the separator colour and the purple share of the largest culprit's memory.
class CulpritMemoryBar : public QWidget {
public:
    CulpritMemoryBar(double fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
        setMinimumWidth(40);
        setFixedHeight(16);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Clicks on the bar land on the row behind it, which decides what they do.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Centred in the fixed height: (16 - 5) / 2 = 5.5, so the track runs from 5.5 to 10.5.
        const QRectF track(0, (height() - 5) / 2.0, width(), 5);
        painter.setBrush(alpha(separatorColor(), 0.6));
        painter.drawRoundedRect(track, 2.5, 2.5);
        // A track 120 wide with a fraction of 0.25 gets 30 pixels of purple; at 0 only the track
        // shows.
        const qreal filled = std::max<qreal>(0, track.width()) * fraction_;
        if (filled <= 0) return;
        painter.setBrush(alpha(SystemColors::purple(), 0.65));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), 2.5, 2.5);
    }

private:
    double fraction_;
};

// --- CulpritProcessRow ----------------------------------------------------------------------

CulpritProcessRow::CulpritProcessRow(const LagCulprit& culprit, uint64_t maxMemoryBytes, QWidget* parent)
    : QWidget(parent), culprit_(culprit), maxMemoryBytes_(maxMemoryBytes) {
    // The columns of separate rows line up only because each row uses the same widths: icon, CPU
    // and action area are fixed, and the name and the bar share what is left 3 to 2, the name
    // within 100 to 180 pixels.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 4, 5);
    row->setSpacing(8);

    auto* icon = new QWidget(this);
    icon->setFixedSize(16, 16);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon is a bare widget without painting of its own. This filter paints it and knows it by
    // the object name set below, so the two must stay together.
    icon->installEventFilter(this);
    icon->setObjectName(QStringLiteral("icon"));
    Accessibility::setHidden(icon);
    row->addWidget(icon);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name = new TextLabel(DashPalette::primaryText(), AppFont::font(12, QFont::Medium),
                               TextLabel::Sizing::textBox, this);
    name->setElideMode(Qt::ElideMiddle);
    name->setText(culprit.displayName());
    names->addWidget(name);
    const QString count = processCountText();
    // A count adds a second line and makes the row taller. TimelineEventList sorts its height
    // estimates by rows with a processCount of 2 or more, so that threshold and this text belong
    // together.
    if (!count.isEmpty()) {
        auto* countLabel = new TextLabel(DashPalette::secondaryText(), AppFont::font(10),
                                         TextLabel::Sizing::textBox, this);
        countLabel->setElideMode(Qt::ElideRight);
        countLabel->setText(count);
        names->addWidget(countLabel);
    }
    auto* nameColumn = new QWidget(this);
    nameColumn->setLayout(names);
    names->setContentsMargins(0, 0, 0, 0);
    nameColumn->setMinimumWidth(100);
    nameColumn->setMaximumWidth(180);
    nameColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(nameColumn, 3);

    bar_ = new CulpritMemoryBar(memoryFraction(), this);
    Accessibility::setHidden(bar_);
    row->addWidget(bar_, 2);

    auto* cpu = new TextLabel(DashPalette::secondaryText(), AppFont::font(10, QFont::Medium, true),
                              TextLabel::Sizing::textBox, this);
    cpu->setText(cpuText());
    cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed even when the text is empty, or the memory column would shift from row to row.
    cpu->setFixedWidth(68);
    cpu->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty cell below 1 % CPU: the table keeps its columns, with nothing to read.
    Accessibility::setTableCell(cpu);
    cpu_ = cpu;
    row->addWidget(cpu);

    auto* memory = new TextLabel(DashPalette::primaryText(), AppFont::font(11, QFont::DemiBold, true),
                                 TextLabel::Sizing::textBox, this);
    memory->setText(MemoryMetrics::formatBytes(culprit.footprintBytes));
    memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A minimum, not a fixed width: a figure wider than 72 pixels widens its column instead of
    // being cut.
    memory->setMinimumWidth(std::max(72, memory->sizeHint().width()));
    memory->setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setTableCell(memory);
    memory_ = memory;
    row->addWidget(memory);

    // Buttons or a blank of their width, so the columns of app and process rows line up.
    auto* actionArea = new QWidget(this);
    actionArea->setFixedSize(buttonsWidth, buttonSide);
    auto* actions = new QHBoxLayout(actionArea);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    // Only apps get buttons, keys and a place in the tab order. For a plain process buttons_ stays
    // empty, and code that loops over it needs no special case.
    if (culprit.isApp) {
        for (const ActionInfo& info : utilityActions) {
            // Translated once, here. A row never refreshes its texts; after a language change the
            // card's rebuild() makes new rows.
            const QString title = L(QString::fromUtf8(info.title));
            auto* button = new IconButton(QString::fromLatin1(info.symbol), utilityLook(), actionArea);
            button->setFixedSize(buttonSide, buttonSide);
            button->setToolTip(UiText::plainToolTip(title));
            button->setAccessibleName(L(QString::fromUtf8(info.whose), {LocalizedArg::string(culprit.displayName())}));
            // Tab reaches the button but a click does not move the focus to it.
            button->setFocusPolicy(Qt::TabFocus);
            button->setCursor(Qt::PointingHandCursor);
            // The row lights up while the focus is on any of its buttons.
            button->installEventFilter(this);
            Accessibility::setRowControl(button, title);
            button->setObjectName(QString::fromLatin1(info.id));
            const Action action = info.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { emit triggered(action); });
            actions->addWidget(button);
            // Kept in visual order, which LagEventCard::appendTabStops() passes on as the Tab
            // order.
            buttons_.push_back(button);
        }
        setToolTip(UiText::plainToolTip(L(QStringLiteral("定位此事件"))));
        setAccessibleName(culprit.summary() + count);
        setAccessibleDescription(L(QStringLiteral("定位此事件")));
        setObjectName(QStringLiteral("timeline.culprit.select"));
        setCursor(Qt::PointingHandCursor);
        // The select area is the first stop of the row's tab order, before its three buttons.
        setFocusPolicy(Qt::TabFocus);
        // The keys end in the same signals as the mouse: activating the row emits
        // triggered(select) like a left click, and the menu key shares contextMenuRequested with
        // the right button.
        auto* keys = new RowKeys(this);
        connect(keys, &RowKeys::activateRequested, this, [this] { emit triggered(Action::select); });
        connect(keys, &RowKeys::menuRequested, this, &CulpritProcessRow::contextMenuRequested);
        connect(keys, &RowKeys::moveRequested, this, &CulpritProcessRow::moveRequested);
    } else {
        actionArea->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Not clickable: its cell reads the name and count.
        Accessibility::setHidden(actionArea);
    }
    Accessibility::setTableCell(this);
    row->addWidget(actionArea);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double CulpritProcessRow::memoryFraction() const {
    return LagTimeline::memoryFraction(culprit_.footprintBytes, maxMemoryBytes_);
}

// Worked out afresh on each call from the live focus; only the hover is stored. That leaves no
// focus flag to fall out of step when the focus jumps between the row and its buttons.
bool CulpritProcessRow::isEmphasized() const {
    if (hovered_ || hasFocus()) return true;
    for (const QAbstractButton* b : buttons_) {
        if (b->hasFocus()) return true;
    }
    return false;
}

QString CulpritProcessRow::cpuText() const {
    return LagTimeline::culpritCpuText(culprit_.cpuPercent);
}

QString CulpritProcessRow::processCountText() const {
    return LagTimeline::processCountText(culprit_.processCount);
}

void CulpritProcessRow::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    emphasisChanged();
}

// To be called after anything isEmphasized() depends on has changed: the hover, the row's own
// focus, or a button's focus seen through eventFilter(). The background follows from update(), but
// the buttons keep their own flag and must be told.
void CulpritProcessRow::emphasisChanged() {
    update();
    const bool emphasized = isEmphasized();
    for (IconButton* b : buttons_) b->setEmphasized(emphasized);
}

void CulpritProcessRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void CulpritProcessRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void CulpritProcessRow::mouseReleaseEvent(QMouseEvent* event) {
    // Returning leaves the event accepted, so it does not climb to the card, which would emit
    // selectRequested a second time. A release passed to QWidget is ignored there and does climb:
    // a left click on a plain process row selects the event through the card.
    if (culprit_.isApp && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit triggered(Action::select);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CulpritProcessRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    emphasisChanged();
}

void CulpritProcessRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    emphasisChanged();
}

void CulpritProcessRow::contextMenuEvent(QContextMenuEvent* event) {
    // Only apps offer a menu. The position goes out in global coordinates, and the card forwards
    // it with the culprit.
    if (!culprit_.isApp) return;
    event->accept();
    emit contextMenuRequested(event->globalPos());
}

// Looks the title up and translates it at the call, so it follows the language in force. An action
// outside the table, such as select, gives an empty string.
QString CulpritProcessRow::actionTitle(Action action) {
    for (const ActionInfo& info : utilityActions) {
        if (info.action == action) return L(QString::fromUtf8(info.title));
    }
    return {};
}

// Serves two kinds of widget: the action buttons, for their focus, and the icon, for its painting.
bool CulpritProcessRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // Qt has already switched its focus widget when it sends either event. Moving from one
        // button to the next therefore finds the row still emphasized, and it does not flicker.
        // Returning false lets the button handle the event as well.
        emphasisChanged();
        return false;
    }
    if (event->type() == QEvent::Paint && watched->objectName() == QStringLiteral("icon")) {
        auto* icon = static_cast<QWidget*>(watched);
        QPainter painter(icon);
        SymbolIcons::paint(painter, culprit_.isApp ? QStringLiteral("app.fill") : QStringLiteral("terminal"),
                           QRectF(icon->rect()).adjusted(1, 1, -1, -1), DashPalette::secondaryText().resolved());
        // The icon has nothing more to paint, so the event ends here.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CulpritProcessRow::paintEvent(QPaintEvent*) {
    // At rest the row paints nothing and the card shows through.
    if (!isEmphasized()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(alpha(DashPalette::accent(), 0.09));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // The ring marks the row's own focus. With the focus on one of its buttons the row is tinted
    // but has no ring.
    if (hasFocus()) RowFocus::paintRing(painter, QRectF(rect()), 6);
}

// --- LagEventCard ---------------------------------------------------------------------------

class LocatedBadge : public QWidget, public Accessibility::AccessibleText {
public:
    explicit LocatedBadge(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QString accessibleText() const override { return L(QStringLiteral("已定位")); }
    void setColor(const DynamicColor& color) {
        color_ = color;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(AppFont::font(10, QFont::Bold));
        // Six pixels of room on either side of the text and two above and below. The size policy
        // is Fixed, so this hint is the badge's size.
        return {metrics.horizontalAdvance(L(QStringLiteral("已定位"))) + 12, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(alpha(color_, 0.15));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setPen(color_.resolved());
        painter.setFont(AppFont::font(10, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, L(QStringLiteral("已定位")));
    }

private:
    DynamicColor color_ = SystemColors::orange();
};

namespace {

// A card's culprit rows, read by assistive technology as a table of name, CPU and memory.
class CulpritTable : public QWidget, public Accessibility::AccessibleTable {
public:
    // The caption is only pointed to, not owned. The card passes its headline, a child of the same
    // card.
    CulpritTable(QWidget* caption, QWidget* parent) : QWidget(parent), caption_(caption) {}

    int tableColumnCount() const override { return 3; }
    // Rows are counted straight from the layout, so there is no second list to keep in step. In
    // return, that layout may hold nothing but CulpritProcessRow widgets: tableCell() casts
    // without checking.
    int tableRowCount() const override { return layout()->count(); }
    QWidget* tableRow(int row) const override { return layout()->itemAt(row)->widget(); }
    QWidget* tableCell(int row, int column) const override {
        auto* cells = static_cast<CulpritProcessRow*>(tableRow(row));
        // The row stands in for its own name cell, as its accessible name already carries the name
        // and the count.
        return column == 0 ? cells : column == 1 ? cells->cpuCell() : cells->memoryCell();
    }
    QString tableColumnTitle(int column) const override {
        return column == 0 ? L(QStringLiteral("应用")) : column == 1 ? QStringLiteral("CPU") : L(QStringLiteral("内存"));
    }
    QWidget* tableCaption() const override { return caption_; }

private:
    QWidget* caption_;
};

// The dot at the start of a card's header.
class EventDot : public QWidget {
public:
    // The card is the dot's parent and so outlives it. The colour is read from the card's event on
    // each paint, so the dot follows setEvent() without being told.
    EventDot(LagEventCard* card) : QWidget(card), card_(card) {
        setFixedSize(9, 9);
        Accessibility::setHidden(this);  // the colour says what the headline says
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(LagChartStyle::color(card_->event().category()).resolved());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    LagEventCard* card_;
};

}  // namespace

LagEventCard::LagEventCard(const LagEvent& event, QWidget* parent) : QWidget(parent), event_(event) {
    auto* card = new QVBoxLayout(this);
    // The painted tile is inset 1 pixel at the top and 3 at the bottom, so the extra 2 here leave
    // the same 11 pixels inside the tile at both ends: 12 - 1 and 14 - 3.
    card->setContentsMargins(12, 12, 12, 12 + 2);
    card->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new EventDot(this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    time_ = new TextLabel(DashPalette::secondaryText(), AppFont::font(10, QFont::Normal, true),
                          TextLabel::Sizing::textBox, this);
    time_->setSelectable(true);
    headline_ = new TextLabel(DashPalette::primaryText(), AppFont::font(13, QFont::DemiBold),
                              TextLabel::Sizing::textBox, this);
    // A long app name is shortened at the card's edge rather than run past it.
    headline_->setMaxLines(headlineLines);
    headline_->setSelectable(true);
    // As wide as the card allows, as high as its lines at that width.
    QSizePolicy fill(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets the layout pass height-for-width up to the card, whose heightForWidth()
    // TimelineEventList reads to measure it.
    fill.setHeightForWidth(true);
    headline_->setSizePolicy(fill);
    texts->addWidget(time_);
    texts->addWidget(headline_);
    header->addLayout(texts, 1);
    badge_ = new LocatedBadge(this);
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    card->addLayout(header);
    culpritTable_ = new CulpritTable(headline_, this);
    culprits_ = new QVBoxLayout(culpritTable_);
    culprits_->setSpacing(0);
    // Lines the rows' icons up with the header's texts: 9 here and the row's own margin of 8 make
    // 17, as do the dot's 9 and the header's spacing of 8.
    culprits_->setContentsMargins(9, 0, 0, 0);
    card->addWidget(culpritTable_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("timeline.event.") + uuidText(event.id));
    // Every event is reached from the keys, whether or not an app is among its culprits.
    setFocusPolicy(Qt::StrongFocus);
    auto* keys = new RowKeys(this);
    connect(keys, &RowKeys::activateRequested, this, [this] { emit selectRequested(event_.id); });
    // The card names itself as the start of the move, as its rows do in rebuild().
    // TimelineEventList::step() looks for that widget among the card's key stops.
    connect(keys, &RowKeys::moveRequested, this, [this](RowKeys::Move move) { emit moveRequested(this, move); });
    // Last, because both calls touch the labels, the badge and the table made above.
    // setSelected(false) also hides the badge.
    rebuild();
    setSelected(false);
}

void LagEventCard::setEvent(const LagEvent& event) {
    // TimelineEventList hands cards their event again while it lays out, even during scrolling.
    // Without this test the rows would be remade each time and lose their hover and focus.
    if (event == event_) return;
    event_ = event;
    rebuild();
}

// Runs for a new card, a changed event and a changed language. The rows are remade rather than
// updated, since they take their data and translated texts only in their constructor.
void LagEventCard::rebuild() {
    time_->setText(timeText());
    headline_->setText(event_.headline());
    setAccessibleName(timeText() + QStringLiteral(", ") + event_.headline());
    describe();
    // takeAt() gives up only the layout item; the widget still belongs to the table and has to be
    // deleted on its own. The rows die at once, so pointers from appendKeyStops() or
    // appendTabStops() do not survive a rebuild.
    while (QLayoutItem* item = culprits_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One maximum for all the rows, so that their bars can be compared.
    const uint64_t largest = LagTimeline::largestFootprint(event_);
    // An event with five culprits shows the first three. The same limit is shownCulprits in
    // TimelineEventList.cpp and sizes its learned_ table, with indices 0 to 3; all of them change
    // together.
    const size_t shown = std::min<size_t>(event_.culprits.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
        auto* row = new CulpritProcessRow(event_.culprits[i], largest, culpritTable_);
        // The slots capture this copy, not a reference into event_, which setEvent() overwrites.
        // The category is read from event_ when the signal fires.
        const LagCulprit culprit = event_.culprits[i];
        connect(row, &CulpritProcessRow::triggered, this, [this, culprit](CulpritProcessRow::Action action) {
            // Choosing a row selects the whole event, just like the card itself; the other actions
            // concern the one culprit and carry it along.
            if (action == CulpritProcessRow::Action::select) {
                emit selectRequested(event_.id);
            } else {
                emit culpritAction(culprit, event_.category(), action);
            }
        });
        connect(row, &CulpritProcessRow::contextMenuRequested, this,
                [this, culprit](const QPoint& globalPos) { emit culpritMenuRequested(culprit, event_.category(), globalPos); });
        connect(row, &CulpritProcessRow::moveRequested, this, [this, row](RowKeys::Move move) { emit moveRequested(row, move); });
        culprits_->addWidget(row);
    }
    // A hidden table takes neither height nor spacing in the card's layout, so a card without
    // culprits ends under its header.
    culpritTable_->setVisible(shown > 0);
    // Only after the new rows are in the layout, which is where the table takes its count and
    // cells from.
    Accessibility::tableChanged(culpritTable_);
    badge_->setColor(LagChartStyle::color(event_.category()));
    update();
}

QString LagEventCard::timeText() const {
    return LagTimeline::eventDateText(event_.t, L10n::shared().locale(), QTimeZone::systemTimeZone());
}

int LagEventCard::culpritRowCount() const {
    return culprits_->count();
}

void LagEventCard::appendAppRows(std::vector<QWidget*>& rows) const {
    for (int i = 0; i < culprits_->count(); ++i) {
        // Relies on the layout holding only rows, as CulpritTable does.
        auto* row = static_cast<CulpritProcessRow*>(culprits_->itemAt(i)->widget());
        if (row->culprit().isApp) rows.push_back(row);
    }
}

// The card comes first, then its app rows from top to bottom. TimelineEventList::step() counts on
// this order: going down it enters a card at the front of the list, going up at the back. The cast
// is needed because the caller will focus the widget.
void LagEventCard::appendKeyStops(std::vector<QWidget*>& stops) const {
    stops.push_back(const_cast<LagEventCard*>(this));
    appendAppRows(stops);
}

// Like the key stops, but with each app's buttons after its row. A card with an app, a process and
// another app has 3 key stops and 1 + 2 * (1 + 3) = 9 tab stops.
void LagEventCard::appendTabStops(std::vector<QWidget*>& stops) const {
    stops.push_back(const_cast<LagEventCard*>(this));
    std::vector<QWidget*> rows;
    appendAppRows(rows);
    for (QWidget* row : rows) {
        stops.push_back(row);
        for (IconButton* button : static_cast<CulpritProcessRow*>(row)->buttons()) stops.push_back(button);
    }
}

// What the card's Return does, or that it is done, as read when the focus comes to the card.
void LagEventCard::describe() {
    const QString description = L(selected_ ? QStringLiteral("已定位") : QStringLiteral("定位此事件"));
    // Set only when it differs, so that an unchanged description does not send assistive
    // technology a change event.
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

void LagEventCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void LagEventCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Can change the card's height: the badge takes width from the headline, and the bolder font may
// wrap it onto another line. The layout request that follows makes TimelineEventList measure the
// card again.
void LagEventCard::setSelected(bool selected) {
    selected_ = selected;
    describe();
    Accessibility::setSelected(this, selected);
    badge_->setVisible(selected);
    headline_->setFont(AppFont::font(13, selected ? QFont::Bold : QFont::DemiBold));
    update();
}

void LagEventCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) rebuild();
    QWidget::changeEvent(event);
}

void LagEventCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit selectRequested(event_.id);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void LagEventCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DynamicColor& color = LagChartStyle::color(event_.category());
    // The pixels left free around the tile, most of them below, are where the selected card's
    // shadow shows.
    const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -3);
    if (selected_) {
        // The tinted shadow: a few soft rings below the card.
        painter.setPen(Qt::NoPen);
        // Each ring is painted at 0.3 / 6 = 0.05 and covers the smaller ones, so three layers
        // overlap next to the tile and only one is left at the outer edge: the shadow fades
        // outward.
        for (int ring = 3; ring >= 1; --ring) {
            painter.setBrush(alpha(color, 0.3 / 6));
            painter.drawRoundedRect(tile.translated(0, 1).adjusted(-ring, -ring * 0.5, ring, ring), 10 + ring, 10 + ring);
        }
        // An opaque base over the rings. The selected fill below has an opacity of only 0.08 and
        // would let the shadow show through the card.
        if (currentAppearance() == Appearance::dark) {
            painter.setBrush(DashPalette::window().resolved());
            painter.drawRoundedRect(tile, 10, 10);
        } else {
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(tile, 10, 10);
        }
    }
    painter.setBrush(selected_ ? alpha(color, 0.08) : DashPalette::card().resolved());
    painter.setPen(selected_ ? QPen(color.resolved(), 2) : QPen(DashPalette::cardStroke().resolved(), 1));
    // Inset by half the pen's width, 1 for the selected 2-pixel stroke and 0.5 for the plain one,
    // so the stroke stays inside the tile.
    painter.drawRoundedRect(tile.adjusted(selected_ ? 1 : 0.5, selected_ ? 1 : 0.5, selected_ ? -1 : -0.5,
                                          selected_ ? -1 : -0.5),
                            10, 10);
    if (hasFocus()) RowFocus::paintRing(painter, tile.adjusted(2.5, 2.5, -2.5, -2.5), 8);
}

// --- TimelineLegend -------------------------------------------------------------------------

TimelineLegend::TimelineLegend(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timeline.legend"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fills the legend at once, so it has a size and an accessible name before a resolution is
    // chosen.
    setResolution(TimelineResolution::minute);
}

std::vector<TimelineLegend::Swatch> TimelineLegend::swatches(TimelineResolution resolution) {
    std::vector<Swatch> list;
    list.push_back({LagChartStyle::cpuLine(), SwatchShape::line, L(QStringLiteral("CPU 平均占用"))});
    // The peak is listed only for resolutions other than minute, giving six swatches instead of
    // five. Its colour is faded for light and dark separately, because it is resolved only when
    // painted.
    if (resolution != TimelineResolution::minute) {
        const DynamicColor& line = LagChartStyle::cpuLine();
        list.push_back({DynamicColor(withAlpha(line.light(), 0.45), withAlpha(line.dark(), 0.45)),
                        SwatchShape::marker, L(QStringLiteral("CPU 峰值"))});
    }
    list.push_back({LagChartStyle::warningBand(), SwatchShape::band, L(QStringLiteral("内存压力偏高"))});
    list.push_back({LagChartStyle::criticalBand(), SwatchShape::band, L(QStringLiteral("内存压力紧张"))});
    list.push_back({LagChartStyle::color(LagEventCategory::slowdown), SwatchShape::marker, L(QStringLiteral("卡顿"))});
    list.push_back({LagChartStyle::color(LagEventCategory::memoryTight), SwatchShape::marker, L(QStringLiteral("内存吃紧"))});
    return list;
}

void TimelineLegend::setResolution(TimelineResolution resolution) {
    swatches_ = swatches(resolution);
    QStringList titles;
    for (const Swatch& s : swatches_) titles << s.title;
    // The legend is painted as a whole, without child labels, so its name has to list the titles
    // for a screen reader.
    setAccessibleName(titles.join(QStringLiteral(", ")));
    // sizeHint() depends on the titles, so the parent layout must ask for it again.
    updateGeometry();
    update();
}

QSize TimelineLegend::sizeHint() const {
    const QFontMetrics metrics(AppFont::font(11));
    int width = 0;
    // Counts 14 pixels for any mark, though bands take 12 and markers 2, so the hint is never
    // narrower than what is painted. A marker with a title 40 wide counts as 75 and uses 63.
    for (const Swatch& s : swatches_) width += 14 + 5 + metrics.horizontalAdvance(s.title) + 16;
    return {width, std::max(metrics.height(), 12)};
}

void TimelineLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(AppFont::font(11));
    const QFontMetricsF metrics(painter.font());
    const qreal mid = height() / 2.0;
    // The left edge of whatever comes next. Each mark moves it by its own width, then come 5
    // pixels, the title and 16 pixels before the next swatch.
    qreal x = 0;
    for (const Swatch& s : swatches_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.color.resolved());
        switch (s.shape) {
            case SwatchShape::line:
                painter.drawRoundedRect(QRectF(x, mid - 1, 14, 2), 1, 1);
                x += 14;
                break;
            case SwatchShape::band:
                painter.drawRect(QRectF(x, mid - 5, 12, 10));
                x += 12;
                break;
            case SwatchShape::marker:
                painter.drawRect(QRectF(x, mid - 5.5, 2, 11));
                x += 2;
                break;
        }
        x += 5;
        painter.setPen(DashPalette::secondaryText().resolved());
        // drawText() takes the baseline here. With an ascent of 12 and a descent of 4 it lies 4
        // below the middle, so the text spans 8 pixels either side of it.
        painter.drawText(QPointF(x, mid + metrics.ascent() / 2 - metrics.descent() / 2), s.title);
        x += metrics.horizontalAdvance(s.title) + 16;
    }
}
