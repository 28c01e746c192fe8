/*
 * Draws the dashboard cards and fits their text into whatever width the layout gives them.
 * CardFrame paints the tile under a card's content, and MetricCard stacks a CardHeading,
 * Sparkline, usage bar, text lines and CardDetailView on it, all filled from one model by
 * setModel(). CardHeading and Sparkline paint themselves from stored values, while CardDetailView
 * hands its text to labels built by the CardStyle helpers. Height depends on width: a heading may
 * stack and a line may wrap, so those widgets report height for width and the heading asks for a
 * new layout when its own needs change.
 */
#include "ui/dashboard/CardBlocks.h"

#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/common/Widgets.h"
#include "ui_style/CardText.h"
#include "ui_style/DashPalette.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace CardStyle {

QFont font(int pixelSize, QFont::Weight weight, bool monospace) {
    return AppFont::font(pixelSize, weight, monospace);
}

TextLabel* line(const DynamicColor& color, const QFont& font, qreal minimumScale, QWidget* parent) {
    auto* label = new TextLabel(color, font, parent);
    label->setMinimumScale(minimumScale);
    label->setElideMode(Qt::ElideRight);
    return label;
}

// The scale of 1.0 rules out shrinking, so a long text goes to the second line at full size. The
// Ignored width policy keeps the text's length out of the layout's sums, and height for width lets
// the layout make room for that second line.
TextLabel* wrappedLine(const DynamicColor& color, const QFont& font, QWidget* parent) {
    TextLabel* label = line(color, font, 1.0, parent);
    label->setMaxLines(2);
    label->setPartSeparator(QStringLiteral(" · "));
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QString unitsWithNumbers(const QString& line) {
    // "500 GB", "7 KB/s", "35 %", "1 Std." and the like.
    static const QRegularExpression apart(QStringLiteral("(\\d) (?=(?:[KMGT]B(?:/s)?|%|s|min|Min\\.|h|Std\\.)(?!\\p{L}))"));
    // The digit is captured and put back, the plain space becomes a no-break space, and the unit
    // is looked at without being consumed. No letter may follow the unit, so "5 s" is joined but
    // "5 seconds" is left alone. The copy is needed because replace() changes the string it is
    // called on.
    return QString(line).replace(apart, QStringLiteral("\\1\u00a0"));
}

bool insideFlat(const QRectF& tile, qreal radius, const QRect& area) {
    // One pixel more than the radius also clears the antialiased outline. A 200 by 100 widget has
    // a tile from 0.5 to 199.5 across and 0.5 to 96.5 down; with radius 10 the flat part runs from
    // 11.5 to 188.5 and from 11.5 to 85.5.
    const qreal inset = radius + 1;
    return tile.adjusted(inset, inset, -inset, -inset).contains(QRectF(area));
}

}  // namespace CardStyle

// --- CardFrame ------------------------------------------------------------------------------

CardFrame::CardFrame(QWidget* parent, int horizontalPadding, int verticalPadding) : QWidget(parent) {
    // With the default padding of 12 the bottom margin is 15, which keeps the content centred on
    // the tile rather than on the widget with its shadow.
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding + CardStyle::shadowRoom);
    // Maximum makes the size hint the upper limit of the height, so a layout with room to spare
    // does not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QRectF CardFrame::tileRect() const {
    // The half pixel on each side keeps the hairline, which straddles the tile's edge, inside the
    // widget.
    return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - CardStyle::shadowRoom);
}

void CardFrame::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRectF tile = tileRect();
    // A soft shadow two points down: a few widening rings of faint black.
    constexpr int shadowRings = 3;
    const QColor shadowColor(0, 0, 0, 4);
    const bool dark = currentAppearance() == Appearance::dark;
    // The test takes the bounding rectangle of the whole update, so one piece near an edge sends
    // everything down the slower path. Both paths must lay the same colours in the same order;
    // change one alone and a partial repaint leaves a visible patch.
    if (CardStyle::insideFlat(tile, CardStyle::cornerRadius, event->rect())) {
        // Inside, each layer below covers the area whole: the same colours, without the shapes.
        for (const QRect& area : event->region()) {
            // Inside the tile all the rings overlap, so the faint black has to be laid once for
            // each of them to match the full drawing.
            for (int ring = 0; ring < shadowRings; ++ring) painter.fillRect(area, shadowColor);
            if (dark) painter.fillRect(area, DashPalette::window().resolved());
            painter.fillRect(area, DashPalette::card().resolved());
        }
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int ring = shadowRings; ring >= 1; --ring) {
        painter.setBrush(shadowColor);
        // The widest ring ends exactly at the widget's bottom: the tile stops 3.5 above it, the
        // shift takes 2 and ring 3 another 1.5. A larger shift or more rings would need more
        // shadowRoom.
        const QRectF shadow = tile.translated(0, 2).adjusted(-ring * 0.5, -ring * 0.3, ring * 0.5, ring * 0.5);
        painter.drawRoundedRect(shadow, CardStyle::cornerRadius + ring * 0.5, CardStyle::cornerRadius + ring * 0.5);
    }
    if (dark) {
        // The dark card colour is translucent: lay it on the window colour so the shadow stays under it.
        painter.setBrush(DashPalette::window().resolved());
        painter.drawRoundedRect(tile, CardStyle::cornerRadius, CardStyle::cornerRadius);
    }
    painter.setBrush(DashPalette::card().resolved());
    painter.setPen(QPen(DashPalette::cardStroke().resolved(), 0.5));
    painter.drawRoundedRect(tile, CardStyle::cornerRadius, CardStyle::cornerRadius);
}

// --- CardHeading ----------------------------------------------------------------------------

CardHeading::CardHeading(const QFont& valueFont, qreal valueMinimumScale, QWidget* parent)
    : QWidget(parent),
      titleFont_(CardStyle::font(11, QFont::Medium)),
      valueFont_(valueFont),
      valueMinimumScale_(valueMinimumScale),
      valueColor_(DashPalette::primaryText()) {
    Accessibility::install();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardHeading::set(const QString& title, const QString& value, const DynamicColor& valueColor) {
    if (title == title_ && value == value_ && valueColor == valueColor_) return;
    // The hint and the stacking are taken before the members change, since both are computed from
    // the stored texts.
    const QSize before = sizeHint();
    const bool stackedBefore = stacks(width());
    title_ = title;
    value_ = value;
    valueColor_ = valueColor;
    Accessibility::nameChanged(this);
    // A layout pass is asked for just when the natural size changes or the value moves under or
    // beside the title. Going from "35%" to "36%" in fixed-pitch digits needs no more than a
    // repaint.
    if (sizeHint() != before || stacks(width()) != stackedBefore) updateGeometry();
    update();
}

bool CardHeading::stacks(int width) const {
    // Asking for no room at all gets the value's font at its smallest permitted size, so the value
    // goes under the title when even that leaves too little width. The comparison is strict: a
    // title of 40, the gap of 8 and a value of 52 stay side by side at 100 and stack at 99.
    const QFont smallest = AppFont::fitted(valueFont_, value_, 0, valueMinimumScale_);
    return QFontMetricsF(titleFont_).horizontalAdvance(title_) + titleGap + QFontMetricsF(smallest).horizontalAdvance(value_) >
           width;
}

int CardHeading::heightForWidth(int width) const {
    // Measured with the full-size font, so the heading keeps its height while the value shrinks.
    const int value = QFontMetrics(valueFont_).height();
    return stacks(width) ? QFontMetrics(titleFont_).height() + stackGap + value : value;
}

QString CardHeading::accessibleText() const {
    // With one of the two empty, the other stands alone, without a stray space.
    if (title_.isEmpty() || value_.isEmpty()) return title_ + value_;
    return title_ + QLatin1Char(' ') + value_;
}

QSize CardHeading::sizeHint() const {
    const QFontMetrics value(valueFont_);
    const QFontMetrics title(titleFont_);
    // This is the unstacked, unshrunk size. The extra height of a stacked heading comes from
    // heightForWidth().
    return {title.horizontalAdvance(title_) + titleGap + value.horizontalAdvance(value_), value.height()};
}

QSize CardHeading::minimumSizeHint() const {
    // The small fixed width lets a layout squeeze the heading below its natural size, which is
    // what brings shrinking, stacking and cutting into play.
    return {40, QFontMetrics(valueFont_).height()};
}

CardHeading::Fitted CardHeading::fitted() const {
    const qreal w = width();
    Fitted f;
    f.stacked = stacks(width());
    const QFontMetricsF tm(titleFont_);
    // Side by side the value shrinks as far as it may to leave the title whole; where that is not
    // enough, the value goes under the title and each has the whole width.
    const qreal valueRoom = f.stacked ? w : std::max<qreal>(0, w - tm.horizontalAdvance(title_) - titleGap);
    f.valueFont = AppFont::fitted(valueFont_, value_, valueRoom, valueMinimumScale_);
    const QFontMetricsF vm(f.valueFont);
    f.value = vm.elidedText(value_, Qt::ElideRight, valueRoom);
    f.valueWidth = vm.horizontalAdvance(f.value);
    const qreal titleRoom = f.stacked ? w : std::max<qreal>(0, w - f.valueWidth - titleGap);
    f.title = tm.elidedText(title_, Qt::ElideRight, titleRoom);
    return f;
}

QString CardHeading::shownTitle() const {
    return fitted().title;
}

QString CardHeading::shownValue() const {
    return fitted().value;
}

void CardHeading::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Fitted f = fitted();
    const QFontMetricsF tm(titleFont_);
    // The ascent of the full-size font fixes the baseline, so the value does not move up or down
    // as it shrinks, and the title beside it shares that line.
    const qreal valueBaseline = QFontMetricsF(valueFont_).ascent() + (f.stacked ? tm.height() + stackGap : 0);
    const qreal titleBaseline = f.stacked ? tm.ascent() : valueBaseline;
    painter.setFont(f.valueFont);
    painter.setPen(valueColor_.resolved());
    // Starting at the width minus the drawn width sets the value flush with the right edge,
    // stacked or not.
    painter.drawText(QPointF(width() - f.valueWidth, valueBaseline), f.value);
    painter.setFont(titleFont_);
    painter.setPen(DashPalette::secondaryText().resolved());
    painter.drawText(QPointF(0, titleBaseline), f.title);
}

// --- CardDetailView -------------------------------------------------------------------------

CardDetailView::CardDetailView(QWidget* parent, int unitsPerLine)
    : QWidget(parent),
      unitsPerLine_(unitsPerLine),
      label_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      nameLines_{CardStyle::line(DashPalette::primaryText(), CardStyle::font(12, QFont::Medium), 1.0, this),
                 CardStyle::line(DashPalette::primaryText(), CardStyle::font(12, QFont::Medium), 1.0, this)},
      note_(CardStyle::line(DashPalette::secondaryText(), CardStyle::font(11, QFont::Normal, true), 1.0, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // A card takes the width it is offered: the busiest app's name, new at most refreshes, shrinks
    // or cuts to fit it and never asks the window for a new layout.
    layout->addWidget(label_);
    for (TextLabel* line : {nameLines_[0], nameLines_[1], note_}) {
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        layout->addWidget(line);
    }
    // As high as its lines at the card's width: a caption may take two.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Has to come last, as it writes to the labels made above. An empty detail has no note, so the
    // note starts hidden.
    setDetail({});
}

void CardDetailView::setDetail(const CardDetail& detail) {
    detail_ = detail;
    label_->setText(CardStyle::unitsWithNumbers(detail.label));
    const QStringList lines = CardText::twoLines(detail.name, unitsPerLine_);
    // Both labels are set on each call: where the name needs one line, the second is cleared and
    // hidden, so no part of an earlier name remains.
    for (int i = 0; i < 2; ++i) {
        nameLines_[i]->setText(i < lines.size() ? lines[i] : QString());
        nameLines_[i]->setVisible(i < lines.size());
    }
    note_->setText(detail.note.value_or(QString()));
    // Visibility follows presence, not content: an empty note keeps its line, an absent one gives
    // the space up.
    note_->setVisible(detail.note.has_value());
    setToolTip(UiText::plainToolTip(detail.name));
}

QStringList CardDetailView::nameLines() const {
    QStringList lines;
    for (const TextLabel* line : nameLines_) {
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // while the card or its window is not on screen.
        if (!line->isHidden()) lines << line->text();
    }
    return lines;
}

// --- Sparkline ------------------------------------------------------------------------------

Sparkline::Sparkline(QWidget* parent) : QWidget(parent), color_(DashPalette::accent()) {
    Accessibility::setHidden(this);
    setFixedHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::setValues(std::vector<double> values, const DynamicColor& color) {
    // Equal input costs no repaint. A NaN differs even from itself, so a history that holds one is
    // repainted each time.
    if (values == values_ && color == color_) return;
    values_ = std::move(values);
    color_ = color;
    update();
}

std::vector<QPolygonF> Sparkline::runs(const std::vector<double>& values, QSizeF size) {
    std::vector<QPolygonF> result;
    const size_t n = values.size();
    // One value would make the step below divide by zero.
    if (n < 2) return result;
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal step = w / qreal(n - 1);
    QPolygonF run;
    for (size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            // Closes the run at the gap. The test for empty means that several gaps in a row, or
            // one at the start, add no empty run, and paintEvent() relies on that when it takes
            // first() and last(). Later points keep the x of their own index, so a gap stays as
            // wide as the values it lacks.
            if (!run.isEmpty()) result.push_back(std::exchange(run, {}));
            continue;
        }
        // The last point sits exactly on the right edge, not where the sum of steps lands.
        const qreal x = i + 1 == n ? w : qreal(i) * step;
        // Leaves one pixel free above the highest point for the line. At 100 by 26, the values 0,
        // 0.5 and 1 give (0, 26), (50, 13.5) and (100, 1).
        run << QPointF(x, h - std::clamp(v, 0.0, 1.0) * (h - 1));
    }
    if (!run.isEmpty()) result.push_back(std::move(run));
    return result;
}

void Sparkline::paintEvent(QPaintEvent*) {
    const auto chart = runs(values_, size());
    if (chart.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.resolved();
    const qreal h = height();
    // Spans the widget's height rather than a run's, so separate runs fade alike.
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, withAlpha(color, 0.18));
    gradient.setColorAt(1, withAlpha(color, 0.025));
    QPen line(withAlpha(color, 0.85), 1);
    line.setCapStyle(Qt::RoundCap);
    line.setJoinStyle(Qt::RoundJoin);
    for (const QPolygonF& run : chart) {
        QPainterPath area;
        // The outline goes from the bottom edge up along the points and back down, which closes
        // the area under the line.
        area.moveTo(run.first().x(), h);
        for (const QPointF& p : run) area.lineTo(p);
        area.lineTo(run.last().x(), h);
        area.closeSubpath();
        painter.fillPath(area, gradient);
        painter.setPen(line);
        // A polyline through one point draws nothing. The pen's round cap turns the single point
        // into a dot, so a value between two gaps still shows.
        if (run.size() == 1) {
            painter.drawPoint(run.first());
        } else {
            painter.drawPolyline(run);
        }
    }
}

// --- MetricCard -----------------------------------------------------------------------------

MetricCard::MetricCard(QWidget* parent)
    : CardFrame(parent),
      heading_(new CardHeading(CardStyle::font(22, QFont::Medium, true), 1.0, this)),
      sparkline_(new Sparkline(this)),
      bar_(new UsageBar(0, DashPalette::accent(), this)),
      linesLayout_(new QVBoxLayout),
      detail_(new CardDetailView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(heading_);
    layout->addWidget(sparkline_);
    bar_->setFixedHeight(4);
    layout->addWidget(bar_);
    linesLayout_->setSpacing(2);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // The lines have a layout of their own above the detail, so labels that setModel() adds later
    // land before the detail instead of after it.
    column->addLayout(linesLayout_);
    column->addWidget(detail_);
    layout->addLayout(column);
    layout->addStretch(1);
    sparkline_->hide();
    detail_->hide();
    Accessibility::setCombined(this);
}

void MetricCard::setModel(const MetricCardModel& model) {
    model_ = model;
    heading_->set(model.title, model.value, DashPalette::text(model.level));
    sparkline_->setValues(model.history, DashPalette::fill(model.level));
    // The same limit as in runs(): with fewer than two values there is nothing to draw, and hiding
    // the chart gives its height back.
    sparkline_->setVisible(model.history.size() >= 2);
    bar_->setFraction(model.fraction);
    bar_->setColor(DashPalette::fill(model.level));
    // Labels are added when a model has more lines than any before it, and are kept afterwards.
    // After a model of three lines, one of a single line reuses the first label, and the loop
    // below clears and hides the other two.
    while (lines_.size() < size_t(model.lines.size())) {
        TextLabel* label = CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this);
        linesLayout_->addWidget(label);
        lines_.push_back(label);
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
        const bool shown = i < size_t(model.lines.size());
        lines_[i]->setText(shown ? CardStyle::unitsWithNumbers(model.lines[qsizetype(i)]) : QString());
        lines_[i]->setVisible(shown);
    }
    // With no detail the view is hidden but still holds the last one it was given.
    if (model.detail) detail_->setDetail(*model.detail);
    detail_->setVisible(model.detail.has_value());
    setToolTip(UiText::plainToolTip(model.help));
    setObjectName(model.id);
}

std::vector<const TextLabel*> MetricCard::lineLabels() const {
    std::vector<const TextLabel*> shown;
    for (const TextLabel* label : lines_) {
        // Leaves out the spare labels kept from longer models, and works before the card is on
        // screen.
        if (!label->isHidden()) shown.push_back(label);
    }
    return shown;
}
