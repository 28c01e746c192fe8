/*
 * Draws a share as a filled capsule over a full-width track. The setters store a value and ask for
 * a repaint; painting turns the stored fraction into a width through fillWidth and resolves the
 * colours then, so a repaint takes up a changed palette.
 */
#include "ui/common/UsageBar.h"

#include "ui/common/Accessibility.h"

#include "ui_style/DashPalette.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

UsageBar::UsageBar(double fraction, DynamicColor color, QWidget* parent)
    : QWidget(parent), fraction_(fraction), color_(std::move(color)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A picture of the figure written beside it.
    Accessibility::setHidden(this);
}

void UsageBar::setFraction(double fraction) {
    // NaN is unequal to itself, so without the second test a repeated NaN would repaint at each
    // call.
    if (fraction == fraction_ || (std::isnan(fraction) && std::isnan(fraction_))) return;
    fraction_ = fraction;
    update();
}

void UsageBar::setColor(const DynamicColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void UsageBar::setFillOpacity(qreal opacity) {
    fillOpacity_ = opacity;
    update();
}

double UsageBar::clampedFraction(double fraction) {
    // Checked first because std::clamp hands NaN back unchanged; infinity also gives an empty bar,
    // not a full one.
    if (!std::isfinite(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

qreal UsageBar::fillWidth(double fraction, qreal width) {
    // A negative width counts as 0; a fraction of 0.25 in a bar 40 wide gives 10.
    return std::max<qreal>(0, width) * clampedFraction(fraction);
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const auto capsule = [&painter](const QRectF& r, const QColor& color) {
        // Half the shorter side, so a fill 2 wide in a bar 4 high gets radius 1 and not 2.
        const qreal radius = std::min(r.width(), r.height()) / 2;
        painter.setBrush(color);
        painter.drawRoundedRect(r, radius, radius);
    };
    capsule(track, DashPalette::track().resolved());
    const qreal filled = fillWidth(fraction_, track.width());
    if (filled <= 0) return;
    QColor fill = color_.resolved();
    // Scales the colour's own alpha instead of replacing it: 0.5 at opacity 0.5 is drawn at 0.25.
    fill.setAlphaF(float(fill.alphaF() * fillOpacity_));
    capsule(QRectF(track.left(), track.top(), filled, track.height()), fill);
}
