#pragma once
// The pill look of the header's compact controls: soft fill, a stroke while hovered, muted text.

#include <QColor>
#include <QFont>
#include <QMarginsF>

class QPainter;
class QRectF;

struct HeaderControlStyle {
    bool hovering = false;

    static constexpr QMarginsF padding{8, 4, 8, 4};
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal strokeWidth = 1;
    static constexpr int hoverAnimationMs = 120;

    // secondaryText at 0.55 while pressed, else 1.0 while hovering, else 0.85.
    qreal textOpacity(bool pressed) const;
    QColor textColor(bool pressed) const;
    // rowHover while pressed, else rowHover at 0.8 while hovering, else controlBg.
    QColor fillColor(bool pressed) const;
    // cardStroke while hovering, clear otherwise; the press does not change it.
    QColor strokeColor() const;

    // The label font: `base` at 11 pixels, medium.
    static QFont labelFont(const QFont& base);

    // Fills and strokes the rounded pill; the whole of `rect` is the hit area.
    static void paintBackground(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& stroke);
};
