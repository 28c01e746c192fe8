#include "ui/popover/DiagnosticControls.h"

#include "ui/common/Widgets.h"
#include "ui_style/DashPalette.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

namespace {

QColor mix(const QColor& from, const QColor& to, qreal amount) {
    const auto lerp = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

}  // namespace

QColor DiagnosticIconButtonStyle::tint() const {
    return mix(DashPalette::secondaryText().resolved(), DashPalette::primaryText().resolved(), hoverAmount);
}

QColor DiagnosticIconButtonStyle::highlight() const {
    const qreal amount = pressed ? 1.0 : hoverAmount;
    return withAlpha(DashPalette::primaryText().resolved(), highlightOpacity * amount);
}

DiagnosticIconButton::DiagnosticIconButton(const QString& symbol, int symbolPixels, SymbolIcons::Weight weight,
                                           std::optional<DynamicColor> labelColor, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      symbolPixels_(symbolPixels),
      weight_(weight),
      labelColor_(std::move(labelColor)),
      hoverAnimation_(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    reduceMotion_ = style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, this) == 0;
    hoverAnimation_->setDuration(DiagnosticIconButtonStyle::hoverAnimationMs);
    hoverAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverAmount_ = value.toReal();
        update();
    });
}

DiagnosticIconButtonStyle DiagnosticIconButton::currentStyle() const {
    return DiagnosticIconButtonStyle{hoverAmount_, isDown()};
}

void DiagnosticIconButton::setLabelOpacity(qreal opacity) {
    if (opacity == labelOpacity_) return;
    labelOpacity_ = opacity;
    update();
}

void DiagnosticIconButton::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    hoverAnimation_->stop();
    const qreal target = hovered ? 1.0 : 0.0;
    if (reduceMotion_) {
        hoverAmount_ = target;
        update();
        return;
    }
    hoverAnimation_->setStartValue(hoverAmount_);
    hoverAnimation_->setEndValue(target);
    hoverAnimation_->start();
}

void DiagnosticIconButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DiagnosticIconButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DiagnosticIconButton::paintEvent(QPaintEvent*) {
    const DiagnosticIconButtonStyle look = currentStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor highlight = look.highlight();
    if (highlight.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(rect()), DiagnosticIconButtonStyle::cornerRadius,
                                DiagnosticIconButtonStyle::cornerRadius);
    }
    const QColor tint = labelColor_ ? labelColor_->resolved() : look.tint();
    // A symbol at a point size is drawn a little larger than the size, as a glyph's box would be.
    const qreal side = symbolPixels_ * 1.3;
    const QRectF box(QPointF(0, 0), QSizeF(side, side));
    painter.setOpacity(labelOpacity_);
    SymbolIcons::paint(painter, symbol_, box.translated(QRectF(rect()).center() - box.center()), tint, weight_);
}
