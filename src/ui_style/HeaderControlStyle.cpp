/*
 * Turns the hover flag and the pressed state into text, fill and stroke colours, and paints the
 * pill from colours passed in. Palette colours are resolved on each call, so results hold only for
 * the appearance at that moment. The painting step is static and knows no state, so it draws
 * whatever colours the caller settles on.
 */
#include "ui_style/HeaderControlStyle.h"

#include "ui_style/DashPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

}  // namespace

qreal HeaderControlStyle::textOpacity(bool pressed) const {
    // A press is tested before hovering, since a pressed control is usually hovered as well.
    if (pressed) return 0.55;
    return hovering ? 1.0 : 0.85;
}

QColor HeaderControlStyle::textColor(bool pressed) const {
    // Opacities multiply: in dark, 0.55 from the palette at rest gives 0.55 × 0.85, about 0.47.
    return withOpacity(DashPalette::secondaryText().resolved(), textOpacity(pressed));
}

QColor HeaderControlStyle::fillColor(bool pressed) const {
    if (pressed) return DashPalette::rowHover().resolved();
    if (hovering) return withOpacity(DashPalette::rowHover().resolved(), 0.8);
    return DashPalette::controlBg().resolved();
}

QColor HeaderControlStyle::strokeColor() const {
    // Zero alpha makes paintBackground() skip the outline.
    return hovering ? DashPalette::cardStroke().resolved() : QColor(Qt::transparent);
}

QFont HeaderControlStyle::labelFont(const QFont& base) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

void HeaderControlStyle::paintBackground(QPainter& painter, const QRectF& rect, const QColor& fill,
                                         const QColor& stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke sits inside the pill so the control keeps its size.
    const qreal inset = strokeWidth / 2;
    // A pen is centred on its path, so a width of 1 needs an inset of 0.5 for its outer edge to
    // meet the rect.
    const QRectF pill = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, cornerRadius, cornerRadius);
    if (stroke.alpha() > 0) {
        painter.setPen(QPen(stroke, strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill, cornerRadius, cornerRadius);
    }
    painter.restore();
}
