/*
 * Draws the lag timeline and turns clicks and keys on it into eventSelected() and daySelected().
 * display() stores the input and drops the display list; displayList() rebuilds it on demand, and
 * painting, hit testing, the keyboard and assistive technology all read that one list. The list is
 * in plot coordinates, right of the percent gutter, so pointer positions go through toPlot()
 * first. The picture_ counter tells whether the cached plot image still fits. The snapshot is held
 * by pointer and must stay alive until display() replaces it.
 */
#include "ui/timeline/LagTimelineChart.h"

#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "ui/common/Widgets.h"
#include "ui/timeline/LagChartStyle.h"
#include "ui/timeline/LagTimelineModel.h"
#include "ui_style/DashPalette.h"
#include "ui_style/SymbolIcons.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimeZone>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// A translucent fill taller than a few dozen pixel rows is shared out to a thread pool, a toll that
// on a loaded machine far outweighs the fill itself; an opaque fill is a plain memory fill. So many
// rectangles of one translucent colour go opaque into a scratch layer, and the layer is drawn once
// at the colour's opacity.
void fillAll(QPainter& painter, const std::vector<QRectF>& rects, const QColor& color) {
    // A few rectangles do not repay the cost of a layer. The empty list ends here too, so `bounds`
    // below always covers something. Where rectangles overlap, these direct fills blend twice,
    // whereas the layer blends once.
    if (rects.size() <= 8) {
        for (const QRectF& r : rects) painter.fillRect(r, color);
        return;
    }
    std::vector<QRect> whole;
    whole.reserve(rects.size());
    QRect bounds;
    for (const QRectF& r : rects) {
        // Rounded, not grown, to whole points, and never thinner than one.
        const int left = qRound(r.left());
        const int top = qRound(r.top());
        // Both edges are rounded, not the width, so neighbours that share an edge still meet: 0 to
        // 10.4 and 10.4 to 20.6 become 0 to 10 and 10 to 21. A sliver from 10.6 to 11.4 rounds to
        // 11 on both sides and is widened to one.
        whole.emplace_back(left, top, std::max(1, qRound(r.right()) - left), std::max(1, qRound(r.bottom()) - top));
        bounds |= whole.back();
    }
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The layer has the target's pixel density: bounds of 300 by 60 at a ratio of 2 need 600 by
    // 120 pixels. Setting the ratio lets the drawing below stay in widget units.
    QImage layer((QSizeF(bounds.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // The braces end this painter before the layer is read as an image.
        QPainter opaque(&layer);
        // The layer's origin is the top left corner of the bounds, not of the plot.
        opaque.translate(-bounds.topLeft());
        QColor solid = color;
        solid.setAlphaF(1);
        for (const QRect& r : whole) opaque.fillRect(r, solid);
    }
    painter.save();
    // Multiplied, so an opacity the painter already has still counts.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}

QString emptyText() {
    return L(QStringLiteral("所选范围内没有采集记录"));
}

// Shared by the gutter's measurement and the drawing of the labels; if the two used different
// fonts, the labels could outgrow their gutter.
QFont percentFont() {
    return AppFont::font(9, QFont::Normal, true);
}

constexpr qreal percentLeading = 4;  // before the labels
constexpr qreal percentGap = 6;      // between the labels and the plot

// One marker as assistive technology sees it: a list item named by its event's headline, selected
// with the event, pressed to select it. It looks its marker up by the event's id at each question,
// so it reads what the chart shows now and turns invalid when the marker goes.
class MarkerAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MarkerAccessible(LagTimelineChart& chart, const QUuid& id) : chart_(&chart), id_(id) {}

    bool isValid() const override { return marker() != nullptr; }
    // A marker is no QObject, so Qt cannot tie the interface to one: it is registered by hand and
    // has to be deleted by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return chart_ ? chart_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return chart_ ? QAccessible::queryAccessibleInterface(chart_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        const LagChartMarker* m = marker();
        if (!m || !m->event) return {};
        if (t == QAccessible::Name) return m->event->headline();
        if (t == QAccessible::Description) {
            const QString date = LagTimeline::eventDateText(m->event->t, L10n::shared().locale(), QTimeZone::systemTimeZone());
            // As the event's card says it, when the focus comes to it.
            return m->selected ? L(QStringLiteral("已定位")) + QStringLiteral(" · ") + date : date;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const LagChartMarker* m = marker();
        if (!m) return {};
        // Grown to whole pixels and given in screen coordinates, as accessibility clients expect.
        const QRect area = chart_->markerArea(*m).toAlignedRect();
        return QRect(chart_->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        const LagChartMarker* m = marker();
        if (!m) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m->selected;
        state.focusable = true;
        // The keyboard focus belongs to the chart as a whole; its current marker stands in for it.
        state.focused = chart_->hasFocus() && chart_->currentMarker() == id_;
        state.invisible = !chart_->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // This only asks for the selection. The marker turns selected when display() brings the
        // new event id.
        if (name == pressAction() && marker()) emit chart_->eventSelected(id_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The pointer lasts until the list is next rebuilt, so it is looked up for each question and
    // not kept.
    const LagChartMarker* marker() const {
        if (!chart_) return nullptr;
        for (const LagChartMarker& m : chart_->displayList().markers)
            if (m.id == id_) return &m;
        return nullptr;
    }

    // Turns null when the chart is destroyed, which the methods above test before using it.
    QPointer<LagTimelineChart> chart_;
    QUuid id_;
};

// The chart as a list of its markers.
class ChartAccessible : public QAccessibleWidget {
public:
    explicit ChartAccessible(LagTimelineChart* chart) : QAccessibleWidget(chart, QAccessible::List) {}

    QString text(QAccessible::Text t) const override {
        // Asked of the chart's own method; the base class would read the widget's accessible name
        // property, which is not what this text comes from.
        if (t == QAccessible::Name) return chart()->accessibleName();
        if (t == QAccessible::Description) return chart()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(chart()->displayList().markers.size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<LagChartMarker>& markers = chart()->displayList().markers;
        // The sign is tested before the conversion, since a negative index would become a huge
        // unsigned one.
        if (index < 0 || size_t(index) >= markers.size()) return nullptr;
        return chart()->markerInterface(markers[size_t(index)].id);
    }
    // Comparing pointers works because markerInterface() returns the same registered object for an
    // id each time, making it if need be.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<LagChartMarker>& markers = chart()->displayList().markers;
        for (size_t i = 0; i < markers.size(); ++i)
            if (chart()->markerInterface(markers[i].id) == child) return int(i);
        return -1;
    }
    // The point comes in screen coordinates. Where the areas of close markers overlap, the first
    // in the list wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = chart()->mapFromGlobal(QPoint(x, y));
        for (const LagChartMarker& m : chart()->displayList().markers)
            if (chart()->markerArea(m).contains(local)) return chart()->markerInterface(m.id);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!chart()->hasFocus()) return nullptr;
        const std::optional<QUuid> current = chart()->currentMarker();
        return current ? chart()->markerInterface(*current) : nullptr;
    }

private:
    LagTimelineChart* chart() const { return static_cast<LagTimelineChart*>(widget()); }
};

}  // namespace

// Measured with the widest label and rounded up, so the plot begins on a whole unit: an advance of
// 24.3 gives 4 + 25 + 6 = 35.
qreal LagTimelineChart::gutterWidth() {
    return percentLeading + std::ceil(QFontMetricsF(percentFont()).horizontalAdvance(QStringLiteral("100%"))) + percentGap;
}

// The width stops at zero when the widget is narrower than the gutter.
QRectF LagTimelineChart::plotArea() const {
    const qreal gutter = gutterWidth();
    return {gutter, 0, std::max<qreal>(0, width() - gutter), LagChart::plotHeight(height())};
}

QRectF LagTimelineChart::percentLabelArea() const {
    return {percentLeading, 0, gutterWidth() - percentLeading - percentGap, LagChart::plotHeight(height())};
}

LagTimelineChart::LagTimelineChart(QWidget* parent) : QWidget(parent) {
    Accessibility::install();
    setFocusPolicy(Qt::NoFocus);  // until it has markers to walk
    setMouseTracking(true);
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(180);
    setObjectName(QStringLiteral("timeline.chartView"));
}

LagTimelineChart::~LagTimelineChart() {
    // These interfaces have no QObject behind them, so destroying the widget would leave them
    // registered.
    for (const auto& [id, interfaceId] : markerInterfaces_) QAccessible::deleteAccessibleInterface(interfaceId);
}

// A null snapshot is allowed and gives a list built without buckets or events.
void LagTimelineChart::display(const TimelineSnapshot* snapshot, bool showEmptyState, std::optional<QUuid> selectedEventID) {
    snapshot_ = snapshot;
    showEmptyState_ = showEmptyState;
    selected_ = selectedEventID;
    invalidate();
}

void LagTimelineChart::invalidate() {
    // The window hands the chart every refresh, mostly with the same answer: only a new picture
    // repaints. The new list is kept even then, since its markers point into the new events. The
    // empty overlay's text is the one thing drawn from outside the list.
    const std::optional<LagChartDisplayList> shown = std::move(list_);
    // An optional that was moved from still holds a value, so without the reset displayList()
    // would return the emptied list.
    list_.reset();
    const QString overlay = emptyText();
    // With no earlier list to compare, as after a resize, the picture counts as new.
    const bool same = shown && LagChart::samePicture(*shown, displayList()) && overlay == overlay_;
    overlay_ = overlay;
    // Placed before the early return, so that the focus and the marker interfaces follow the new
    // list even when nothing is repainted.
    markersChanged(shown);
    if (same) return;
    // A new number makes the cached plot's key differ, so the next paint redraws it.
    ++picture_;
    update();
}

const LagChartDisplayList& LagTimelineChart::displayList() {
    if (!list_) {
        LagChartInput input;
        if (snapshot_) {
            input.buckets = &snapshot_->buckets;
            input.events = &snapshot_->events;
            input.interval = snapshot_->interval;
            input.coverage = &snapshot_->coverage;
            input.resolution = snapshot_->resolution;
        }
        input.showEmptyState = showEmptyState_;
        input.selectedEventID = selected_;
        // Uses current_ directly: currentMarker() calls displayList() and would recurse while the
        // list is still missing.
        if (hasFocus()) input.focusedEventID = current_;
        // The width leaves out the gutter, while the height is the whole widget's, time labels
        // included.
        list_ = LagChart::build(input, QSizeF(plotArea().width(), height()), L10n::shared().locale());
    }
    return *list_;
}

// The list depends on the size, so it is dropped without a comparison. Qt repaints a resized
// widget by itself.
void LagTimelineChart::resizeEvent(QResizeEvent* event) {
    list_.reset();
    ++picture_;
    QWidget::resizeEvent(event);
}

void LagTimelineChart::paintEvent(QPaintEvent*) {
    const LagChartDisplayList& list = displayList();
    QPainter painter(this);
    // The cached plot is only pixel for pixel the same where the painter scales evenly and places
    // the widget on whole pixels (a render() into an image may do otherwise): there it is reused.
    // The ratio comes from the painter, since render() may draw into an image of any ratio.
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    const auto whole = [](qreal v) { return v == std::floor(v); };
    // The key holds whatever the pixels depend on: the picture's number, the size in pixels, the
    // ratio and the appearance, since colours are resolved while painting. A widget of 400 by 180
    // at a ratio of 1.5 gives 600 by 270.
    const PlotKey key{picture_, (QSizeF(size()) * ratio).toSize(), ratio, currentAppearance()};
    // A rotated, sheared, mirrored or unevenly scaled painter, a fractional offset or an empty
    // size bypasses the cache and leaves it untouched.
    if (device.type() > QTransform::TxScale || ratio != device.m22() || ratio <= 0 || !whole(device.dx()) ||
        !whole(device.dy()) || key.pixels.isEmpty()) {
        paintPlot(painter, list);
    } else {
        if (plot_.isNull() || plotKey_ != key) {
            // The buffer is allocated again only for a new pixel size; otherwise its memory is
            // reused and cleared below.
            if (plot_.size() != key.pixels) plot_ = QImage(key.pixels, QImage::Format_ARGB32_Premultiplied);
            // Set on each redraw, because the same pixel size can come from another ratio and
            // widget size.
            plot_.setDevicePixelRatio(ratio);
            plot_.fill(Qt::transparent);
            QPainter onPlot(&plot_);
            paintPlot(onPlot, list);
            plotKey_ = key;
        }
        painter.drawImage(QPointF(0, 0), plot_);
    }
    // Text goes straight onto the widget, so that it keeps the screen's own anti-aliasing.
    paintLabels(painter, list);
    // The focus ring is drawn outside the cached image, so it can move or vanish without the plot
    // being redrawn.
    if (hasFocus()) {
        if (const std::optional<QUuid> id = currentMarker()) {
            if (const LagChartMarker* marker = findMarker(*id)) {
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(DashPalette::accent().resolved(), 1));
                painter.setBrush(Qt::NoBrush);
                // The half-unit inset keeps the one-unit pen inside the marker's area.
                painter.drawRoundedRect(markerArea(*marker).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            }
        }
    }
}

void LagTimelineChart::paintPlot(QPainter& painter, const LagChartDisplayList& list) const {
    // The plot stands right of the percent labels' gutter; the list is in the plot's own coordinates.
    const QTransform widget = painter.transform();
    painter.translate(plotArea().left(), 0);
    paintPlotShapes(painter, list);
    // Only the transform is put back; pen, render hints and other settings stay as the shapes left
    // them.
    painter.setTransform(widget);
}

void LagTimelineChart::paintPlotShapes(QPainter& painter, const LagChartDisplayList& list) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = list.width;
    const qreal h = list.plotHeight;

    // The order is the stacking: grid, pressure bands, CPU line, ticks, then the markers on top.
    painter.setPen(QPen(DashPalette::divider().resolved(), 1));
    for (qreal y : list.gridYs) painter.drawLine(QPointF(0, y), QPointF(w, y));

    const QColor warning = LagChartStyle::warningBand().resolved();
    const QColor critical = LagChartStyle::criticalBand().resolved();
    const QColor line = LagChartStyle::cpuLine().resolved();
    const QColor tickColor = withAlpha(line, 0.45);
    // Bands and marker bars are upright rectangles: filled without anti-aliasing they take the fast
    // path of the raster engine, which matters with hundreds of them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QRectF> warningBands;
    std::vector<QRectF> criticalBands;
    for (const LagChartSegment& segment : list.segments) {
        // A segment without a band is skipped; one that has a band and is not critical goes to the
        // warning colour.
        if (segment.band) (segment.pressure == MemoryPressureLevel::critical ? criticalBands : warningBands).push_back(*segment.band);
    }
    fillAll(painter, warningBands, warning);
    fillAll(painter, criticalBands, critical);

    // Steps, joints and ticks are all upright or level, so they are drawn as thin rectangles with
    // the markers: strokes of hundreds of short lines cost a hundred times more.
    const qreal half = 0.75;
    std::vector<QRectF> ticks;
    for (const LagChartSegment& segment : list.segments) {
        // Starts at the second point, so a segment with fewer than two draws no line.
        for (qsizetype i = 1; i < segment.line.size(); ++i) {
            const QPointF a = segment.line[i - 1];
            const QPointF b = segment.line[i];
            // A level step from (10, 40) to (20, 40) becomes a rectangle from (9.25, 39.25) to
            // (20.75, 40.75), 1.5 thick. The extra length at the ends closes the corners between
            // steps, and the opaque colour keeps the overlaps from showing.
            const QRectF span = QRectF(a, b).normalized().adjusted(-half, -half, half, half);
            painter.fillRect(span, line);
        }
        if (segment.tick) {
            const QLineF& tick = *segment.tick;
            // Widened by half a unit to each side, since an upright line alone would make a
            // rectangle of no width.
            ticks.push_back(QRectF(QPointF(tick.x1() - 0.5, tick.y1()), QPointF(tick.x2() + 0.5, tick.y2())).normalized());
        }
    }
    fillAll(painter, ticks, tickColor);
    for (const LagChartMarker& marker : list.markers) {
        // Centred on the event's position, and twice as wide when selected.
        const qreal barWidth = marker.selected ? 3 : 1.5;
        painter.fillRect(QRectF(marker.x - barWidth / 2, 0, barWidth, h), LagChartStyle::color(marker.category).resolved());
    }
}

void LagTimelineChart::paintLabels(QPainter& painter, const LagChartDisplayList& list) const {
    // Needed again, because the shapes turn anti-aliasing off and may have been drawn with this
    // same painter.
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal left = plotArea().left();
    const qreal w = list.width;
    const qreal h = list.plotHeight;
    const QColor secondary = DashPalette::secondaryText().resolved();
    painter.setPen(secondary);
    painter.setFont(AppFont::font(10));
    // The three time labels share one rectangle below the plot and differ only in alignment. The
    // gap of 3 is taken off the band's height, so the bottom edge stays put.
    const QRectF labels(left, h + 3, w, LagChart::labelBand - 3);
    painter.drawText(labels, Qt::AlignLeft | Qt::AlignTop, list.timeLabels[0]);
    painter.drawText(labels, Qt::AlignHCenter | Qt::AlignTop, list.timeLabels[1]);
    painter.drawText(labels, Qt::AlignRight | Qt::AlignTop, list.timeLabels[2]);

    // Right-aligned against the plot, each on its grid line: "100%" hangs below the top line, "50%"
    // and "0%" stand on theirs.
    painter.setFont(percentFont());
    const QFontMetricsF metrics(painter.font());
    const qreal right = percentLabelArea().right();
    const auto percent = [&](const QString& text, qreal baseline) {
        painter.drawText(QPointF(right - metrics.horizontalAdvance(text), baseline), text);
    };
    // drawText() at a point takes the baseline: the ascent puts the text's top at zero, and
    // subtracting the descent below puts its bottom on the line.
    percent(QStringLiteral("100%"), metrics.ascent());
    percent(QStringLiteral("50%"), h / 2 - metrics.descent());
    percent(QStringLiteral("0%"), h - metrics.descent());

    if (list.emptyOverlay) {
        const QString text = emptyText();
        painter.setFont(AppFont::font(12));
        const qreal symbol = 22;
        // Centres symbol, gap and text as one block: with a plot height of 160 and a text height
        // of 14 it is 44 tall and starts at 58.
        const qreal top = h / 2 - (symbol + 8 + QFontMetricsF(painter.font()).height()) / 2;
        SymbolIcons::paint(painter, QStringLiteral("chart.xyaxis.line"),
                           QRectF(left + w / 2 - symbol / 2, top, symbol, symbol), secondary);
        painter.setPen(secondary);
        painter.drawText(QRectF(left, top + symbol + 8, w, 20), Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

// Only x shifts, as the plot begins at the widget's top edge.
QPointF LagTimelineChart::toPlot(QPointF widgetPoint) const {
    return widgetPoint - QPointF(plotArea().left(), 0);
}

void LagTimelineChart::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is switched on in the constructor, so this also runs while no button is held.
    const bool onMarker = LagChart::markerAt(displayList(), toPlot(event->position())).has_value();
    setCursor(onMarker ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void LagTimelineChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !snapshot_) return QWidget::mouseReleaseEvent(event);
    const LagChartDisplayList& list = displayList();
    const QPointF at = toPlot(event->position());
    // Markers are tried before days, so a click near a marker selects its event and not the day
    // behind it. The method returns right after the signal, as a listener may call display() and
    // replace `list`.
    if (const auto id = LagChart::markerAt(list, at)) {
        emit eventSelected(*id);
        return;
    }
    if (at.x() < 0 || at.y() < 0 || at.y() > list.plotHeight) return;  // the labels are no part of the plot
    // No signal is sent when dayAt() finds no day for this position.
    if (const auto day = LagChart::dayAt(at.x(), list.width, snapshot_->interval, snapshot_->resolution)) {
        emit daySelected(*day);
    }
}

bool LagTimelineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const LagChartDisplayList& list = displayList();
        if (const auto id = LagChart::markerAt(list, toPlot(help->pos()))) {
            for (const LagChartMarker& marker : list.markers) {
                if (marker.id == *id) {
                    QToolTip::showText(help->globalPos(), UiText::plainToolTip(marker.event->headline()), this);
                    return true;
                }
            }
        }
        // Takes away a tip left over from a marker the pointer has since moved off.
        QToolTip::hideText();
        // Ignoring the event lets Qt offer the request to the parent widget, which may have a tip
        // of its own.
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// --- Keyboard and assistive technology -----------------------------------------------------

const LagChartMarker* LagTimelineChart::findMarker(const QUuid& id) {
    // The result points into the current list and goes stale when that is rebuilt.
    for (const LagChartMarker& marker : displayList().markers)
        if (marker.id == id) return &marker;
    return nullptr;
}

// Picks the marker the keyboard acts on: the remembered one while it is shown, else its nearest
// neighbour, else the selected one, else the last. It is empty only when there are no markers, and
// it does not change current_ itself.
std::optional<QUuid> LagTimelineChart::currentMarker() {
    const std::vector<LagChartMarker>& markers = displayList().markers;
    if (markers.empty()) return std::nullopt;
    if (current_ && findMarker(*current_)) return current_;
    if (current_) {
        // Its marker went: the one nearest to where it stood.
        const auto nearest = std::min_element(markers.begin(), markers.end(), [this](const auto& a, const auto& b) {
            // With currentX_ at 120 and markers at 100 and 130 the distances are 20 and 10, so the
            // second is taken. On a tie the earlier one in the list wins.
            return std::abs(a.x - currentX_) < std::abs(b.x - currentX_);
        });
        return nearest->id;
    }
    for (const LagChartMarker& marker : markers)
        if (marker.selected) return marker.id;
    return markers.back().id;
}

// The area is a strip as tall as the plot and as wide as the marker's half-width on both sides,
// however thin the drawn bar is.
QRectF LagTimelineChart::markerArea(const LagChartMarker& marker) const {
    const qreal plot = LagChart::plotHeight(height());
    return {plotArea().left() + marker.x - LagChart::markerHalfWidth, 0, 2 * LagChart::markerHalfWidth, plot};
}

QString LagTimelineChart::accessibleName() const {
    return L(QStringLiteral("卡顿时间线"));
}

QString LagTimelineChart::accessibleDescription() {
    const LagChartDisplayList& list = displayList();
    QStringList parts;
    if (list.emptyOverlay) parts << emptyText();
    for (const QString& label : list.timeLabels)
        if (!label.isEmpty()) parts << label;
    return parts.join(QStringLiteral(", "));
}

QAccessibleInterface* LagTimelineChart::markerInterface(const QUuid& id) {
    // The map keeps Qt's ids, not pointers, so an interface Qt has dropped comes back as null and
    // is made again.
    if (const auto it = markerInterfaces_.find(id); it != markerInterfaces_.end()) {
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(it->second)) return known;
    }
    auto* made = new MarkerAccessible(*this, id);
    // Registering hands the object to Qt's cache, which destroys it when its id is deleted.
    markerInterfaces_[id] = QAccessible::registerAccessibleInterface(made);
    return made;
}

QAccessibleInterface* LagTimelineChart::makeAccessibleInterface() {
    return new ChartAccessible(this);
}

void LagTimelineChart::markersChanged(const std::optional<LagChartDisplayList>& before) {
    const std::vector<LagChartMarker>& markers = displayList().markers;
    // An empty chart takes no part in the Tab order.
    setFocusPolicy(markers.empty() ? Qt::NoFocus : Qt::TabFocus);
    // While the current marker is shown, its position is noted, so that a neighbour can be found
    // once it goes. If it has gone and the chart has the focus, the focus moves to that neighbour
    // at once; without the focus, currentMarker() settles it when next asked.
    if (const LagChartMarker* marker = current_ ? findMarker(*current_) : nullptr) {
        currentX_ = marker->x;
    } else if (current_ && hasFocus() && !markers.empty()) {
        setCurrent(*currentMarker());
    }

    const auto shown = [&markers](const QUuid& id) {
        return std::any_of(markers.begin(), markers.end(), [&id](const LagChartMarker& m) { return m.id == id; });
    };
    for (auto it = markerInterfaces_.begin(); it != markerInterfaces_.end();) {
        if (shown(it->first)) {
            ++it;
            continue;
        }
        // Deleted before the entry is erased, since the entry holds the id. erase() returns the
        // next entry to look at.
        QAccessible::deleteAccessibleInterface(it->second);
        it = markerInterfaces_.erase(it);
    }
    // The clean-up above runs regardless; what follows only informs assistive technology that is
    // listening.
    if (!QAccessible::isActive()) return;
    // A marker whose selection changed says so.
    std::map<QUuid, bool> was;
    if (before)
        for (const LagChartMarker& m : before->markers) was[m.id] = m.selected;
    for (const LagChartMarker& m : markers) {
        const auto old = was.find(m.id);
        // Skips a marker that is new, one whose selection stayed the same, and one whose interface
        // nobody has asked for yet.
        if (old == was.end() || old->second == m.selected || !markerInterfaces_.count(m.id)) continue;
        QAccessible::State changed;
        // The flag names the state that changed, not its new value; a client reads that from
        // state().
        changed.selected = true;
        QAccessibleStateChangeEvent event(markerInterface(m.id), changed);
        QAccessible::updateAccessibility(&event);
    }
}

void LagTimelineChart::setCurrent(const QUuid& id) {
    current_ = id;
    // Noted now, because once the marker is gone its position can no longer be looked up.
    if (const LagChartMarker* marker = findMarker(id)) currentX_ = marker->x;
    update();
    tellFocus();
}

void LagTimelineChart::tellFocus() {
    // focusInEvent() queues this call, so the focus may have left again by the time it runs.
    if (!hasFocus() || !QAccessible::isActive()) return;
    if (const std::optional<QUuid> id = currentMarker()) {
        QAccessibleEvent event(markerInterface(*id), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void LagTimelineChart::keyPressEvent(QKeyEvent* event) {
    const std::vector<LagChartMarker>& markers = displayList().markers;
    const std::optional<QUuid> current = currentMarker();
    // Keys with a modifier, and all keys on an empty chart, go to the base class.
    if (markers.empty() || !current || event->modifiers() != Qt::NoModifier) return QWidget::keyPressEvent(event);
    // The search ends at a match, since currentMarker() returns an id from this same list.
    long index = 0;
    while (size_t(index) < markers.size() && markers[size_t(index)].id != *current) ++index;
    const long last = long(markers.size()) - 1;
    switch (event->key()) {
    // Movement stops at either end and does not wrap round.
    case Qt::Key_Left: index = std::max(0L, index - 1); break;
    case Qt::Key_Right: index = std::min(last, index + 1); break;
    case Qt::Key_Home: index = 0; break;
    case Qt::Key_End: index = last; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // `current` is a copy, but a listener may call display() and replace the list `markers`
        // refers to, so the method returns without touching it again.
        emit eventSelected(*current);
        return;
    default: return QWidget::keyPressEvent(event);
    }
    setCurrent(markers[size_t(index)].id);
}

void LagTimelineChart::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (const std::optional<QUuid> id = currentMarker()) {
        // Fixes the fallback choice, so the arrow keys start from the marker that carries the
        // ring.
        current_ = id;
        // The id was just taken from the list, so the lookup cannot fail.
        currentX_ = findMarker(*id)->x;
        update();
    }
    // After Qt has told of the chart's own focus, so the marker is what is read last.
    QMetaObject::invokeMethod(this, &LagTimelineChart::tellFocus, Qt::QueuedConnection);
}

void LagTimelineChart::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Removes the ring. current_ is kept, so the focus returns to the same marker later.
    update();
}
