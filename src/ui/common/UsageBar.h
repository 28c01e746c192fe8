#pragma once
// The thin capsule bar of a share: a track in the palette's track colour and, from the leading edge,
// a capsule in the given colour as long as the fraction. Its height comes from the caller.

#include "ui_style/DynamicColor.h"

#include <QWidget>

class UsageBar : public QWidget {
    Q_OBJECT

public:
    UsageBar(double fraction, DynamicColor color, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    const DynamicColor& color() const { return color_; }
    void setColor(const DynamicColor& color);
    // The fill's opacity, 1 by default.
    void setFillOpacity(qreal opacity);

    // The fraction limited to 0...1; one that is not finite is 0.
    static double clampedFraction(double fraction);
    // How wide the fill is drawn in a bar `width` wide.
    static qreal fillWidth(double fraction, qreal width);

    QSize sizeHint() const override { return {40, 4}; }
    QSize minimumSizeHint() const override { return {8, 2}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    DynamicColor color_;
    qreal fillOpacity_ = 1.0;
};
