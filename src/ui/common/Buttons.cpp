#include "ui/common/Buttons.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QVariantAnimation>

namespace {

QColor mix(const QColor& from, const QColor& to, qreal amount) {
    if (amount <= 0) return from;
    if (amount >= 1) return to;
    const auto lerp = [amount](float a, float b) { return a + (b - a) * float(amount); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

constexpr int kLinkRingRadius = 3;
constexpr int kTextSpare = 2;    // whole-pixel advances round: the text's box is this much wider
constexpr int kChevronGap = 1;   // between the text's box and the chevron

}  // namespace

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {}

void HoverButton::setEmphasized(bool emphasized) {
    if (emphasized == emphasized_) return;
    const bool wasLit = lit();
    emphasized_ = emphasized;
    if (lit() != wasLit) litChanged();
}

void HoverButton::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    const bool wasLit = lit();
    hovered_ = hovered;
    if (lit() != wasLit) litChanged();
}

void HoverButton::setHoverFade(int ms) {
    if (ms <= 0) {
        delete fade_;
        fade_ = nullptr;
        return;
    }
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        fade_->setEasingCurve(QEasingCurve::OutCubic);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            hoverAmount_ = value.toReal();
            update();
        });
        reduceMotion_ = style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, this) == 0;
    }
    fade_->setDuration(ms);
}

void HoverButton::litChanged() {
    const qreal target = lit() ? 1.0 : 0.0;
    if (!fade_ || reduceMotion_) {
        if (fade_) fade_->stop();
        hoverAmount_ = target;
        update();
        return;
    }
    fade_->stop();
    fade_->setStartValue(hoverAmount_);
    fade_->setEndValue(target);
    fade_->start();
}

bool HoverButton::event(QEvent* event) {
    // Taken here rather than in the handlers, so a subclass's own handlers need not pass them on.
    switch (event->type()) {
    case QEvent::Enter: setHovered(true); break;
    case QEvent::Leave: setHovered(false); break;
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        break;
    }
    case QEvent::KeyPress:
        if (!keyboardFocus_) {
            keyboardFocus_ = true;
            update();
        }
        break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void HoverButton::paintFocusRing(QPainter& painter, qreal radius) const {
    if (!showsFocusRing()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DashPalette::accent().resolved(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

IconButton::IconButton(QString symbol, const IconButtonLook& look, QWidget* parent)
    : HoverButton(parent), symbol_(std::move(symbol)), look_(look) {
    setFocusPolicy(Qt::NoFocus);
    setHoverFade(look_.hoverFadeMs);
}

void IconButton::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QColor IconButton::symbolColor() const {
    const QColor resting = look_.color.resolved();
    QColor color = look_.hoverColor ? mix(resting, look_.hoverColor->resolved(), hoverAmount()) : resting;
    if (!isEnabled()) color = withAlpha(color, 0.4);
    return color;
}

QColor IconButton::plateColor() const {
    if (!look_.plate) return Qt::transparent;
    if (isDown()) return (look_.pressedPlate ? *look_.pressedPlate : *look_.plate).resolved();
    const QColor plate = look_.plate->resolved();
    return hoverAmount() >= 1 ? plate : withAlpha(plate, hoverAmount());
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor plate = plateColor();
    if (plate.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()), look_.cornerRadius, look_.cornerRadius);
    }
    const QRectF box(QPointF(0, 0), QSizeF(look_.symbolSide, look_.symbolSide));
    paintSymbol(painter, box.translated(QRectF(rect()).center() - box.center()));
    paintFocusRing(painter, look_.cornerRadius);
}

void IconButton::paintSymbol(QPainter& painter, const QRectF& box) const {
    const QColor color = symbolColor();
    const QPoint whole = box.topLeft().toPoint();
    const int side = int(look_.symbolSide);
    if (!look_.cachedSymbol || box.topLeft() != QPointF(whole) || side != look_.symbolSide) {
        painter.save();
        painter.setOpacity(opacity_);
        SymbolIcons::paint(painter, symbol_, box, color, look_.weight);
        painter.restore();
        return;
    }
    // The opacity is part of the kept symbol's colour.
    const QColor tint = opacity_ == 1.0 ? color : withAlpha(color, opacity_);
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("vantorix.icon/%1/%2/%3/%4/%5")
                            .arg(symbol_)
                            .arg(side)
                            .arg(int(look_.weight))
                            .arg(tint.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = SymbolIcons::pixmap(symbol_, side, tint, look_.weight, ratio);
        QPixmapCache::insert(key, drawn);
    }
    painter.drawPixmap(whole, drawn);
}

LinkButton::LinkButton(const QFont& font, QWidget* parent) : HoverButton(parent) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void LinkButton::setChevron(int side) {
    chevron_ = std::max(0, side);
    updateGeometry();
    update();
}

int LinkButton::chevronPart() const {
    return chevron_ > 0 ? kChevronGap + chevron_ : 0;
}

QSize LinkButton::sizeHint() const {
    const int ring = focusPolicy() == Qt::NoFocus ? 0 : 4;
    return {fontMetrics().horizontalAdvance(text()) + kTextSpare + chevronPart(), fontMetrics().height() + ring};
}

QSize LinkButton::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // Elided to "…" at the least, where the layout lets it shrink.
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2 + chevronPart()),
            hint.height()};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = isDown() ? withAlpha(DashPalette::accent().resolved(), pressedOpacity)
                                  : DashPalette::accent().resolved();
    const int room = std::max(0, width() - chevronPart());
    const QString whole = text();
    const QString shown = fontMetrics().horizontalAdvance(whole) + kTextSpare <= room
                              ? whole
                              : fontMetrics().elidedText(whole, Qt::ElideRight, room);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRect(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (chevron_ > 0) {
        const qreal x = fontMetrics().horizontalAdvance(shown) + kTextSpare + kChevronGap;
        SymbolIcons::paint(painter, QStringLiteral("chevron.right"),
                           QRectF(x, (height() - chevron_) / 2.0, chevron_, chevron_), color,
                           SymbolIcons::Weight::semibold);
    }
    paintFocusRing(painter, kLinkRingRadius);
}
