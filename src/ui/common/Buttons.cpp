/*
 * Paints two kinds of push button over a shared base that handles Tab focus, the Return and Enter
 * keys and the focus ring. The icon button works out its colours from the hover amount and the
 * pressed and enabled states at each repaint, then draws plate, symbol and ring in that order. Its
 * symbol comes from a shared pixmap cache when it falls on whole pixels and is drawn directly
 * otherwise. The link button shares its width arithmetic between size hints and painting, so text
 * that fits the hint is not elided.
 */
#include "ui/common/Buttons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>

namespace {

constexpr int kLinkRingRadius = 3;
constexpr int kTextSpare = 2;    // whole-pixel advances round: the text's box is this much wider
constexpr int kChevronGap = 1;   // between the text's box and the chevron

}  // namespace

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent), hover_(new ButtonHover(*this)) {
    // Tab reaches the button, but a click does not take the focus from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
}

void HoverButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A held key clicks once, as its repeats go to the base class. The keypad modifier is masked
    // out because the keypad's Enter carries it; with any other modifier, such as Ctrl, the key is
    // left to the base class.
    if (enter && !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HoverButton::paintFocusRing(QPainter& painter, qreal radius) const {
    hover_->paintFocusRing(painter, QRectF(rect()), radius);
}

IconButton::IconButton(QString symbol, const IconButtonLook& look, QWidget* parent)
    : HoverButton(parent), symbol_(std::move(symbol)), look_(look) {
    setHoverFade(look_.hoverFadeMs);
}

// Affects the symbol alone; the plate and the focus ring keep their strength.
void IconButton::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QColor IconButton::symbolColor() const {
    const QColor resting = look_.color.resolved();
    QColor color = look_.hoverColor ? mixed(resting, look_.hoverColor->resolved(), hoverAmount()) : resting;
    // Comes after the hover mix, so it applies to whatever colour the mix gave.
    if (!isEnabled()) color = withAlpha(color, 0.4);
    return color;
}

// Pressed wins over hover: the pressed plate, or the ordinary one where none is set, shows at once
// without waiting for the fade. Otherwise the plate follows the hover amount, from nothing at 0 to
// its own colour at 1.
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
    // Centring can land on half pixels: in a button 30 wide a symbol of 14 starts at 8, one of 17
    // at 6.5. This decides whether the cached path can be used.
    paintSymbol(painter, box.translated(QRectF(rect()).center() - box.center()));
    paintFocusRing(painter, look_.cornerRadius);
}

void IconButton::paintSymbol(QPainter& painter, const QRectF& box) const {
    const QColor color = symbolColor();
    const QPoint whole = box.topLeft().toPoint();
    const int side = int(look_.symbolSide);
    // The cached path draws at a whole-pixel corner and a whole size, so a fractional one would
    // shift or resize the symbol. A side of 14.5, for example, becomes 14 as an int, differs and
    // is drawn directly.
    if (!look_.cachedSymbol || box.topLeft() != QPointF(whole) || side != look_.symbolSide) {
        // Without the save and restore the opacity would carry over to the focus ring, which is
        // painted next with the same painter.
        painter.save();
        painter.setOpacity(opacity_);
        SymbolIcons::paint(painter, symbol_, box, color, look_.weight);
        painter.restore();
        return;
    }
    // The opacity is part of the kept symbol's colour.
    const QColor tint = opacity_ == 1.0 ? color : withAlpha(color, opacity_);
    const qreal ratio = devicePixelRatioF();
    // The cache is shared by the whole application, so the key names everything that changes the
    // pixels. Buttons that look alike share one pixmap, and a move to a screen of another scale
    // gets its own.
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
    // Set on the widget itself, so that the metrics used for the hints and the font used for
    // painting agree.
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

void LinkButton::setChevron(int side) {
    // Zero or a negative side means no chevron.
    chevron_ = std::max(0, side);
    updateGeometry();
    update();
}

int LinkButton::chevronPart() const {
    return chevron_ > 0 ? kChevronGap + chevron_ : 0;
}

// Text 60 wide with a chevron of 8 gives 60 + 2 + 1 + 8 = 71. A button that can take the focus is
// 4 taller, which leaves 2 above and below the centred text for the ring.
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
    // Uses the same spare as the size hint: at the hinted width of 71 the room is 62, and 60 + 2
    // just fits.
    const QString shown = fontMetrics().horizontalAdvance(whole) + kTextSpare <= room
                              ? whole
                              : fontMetrics().elidedText(whole, Qt::ElideRight, room);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRect(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (chevron_ > 0) {
        // The chevron follows the text as shown, not the right edge, so it stays beside the words
        // in a button wider than its hint.
        const qreal x = fontMetrics().horizontalAdvance(shown) + kTextSpare + kChevronGap;
        SymbolIcons::paint(painter, QStringLiteral("chevron.right"),
                           QRectF(x, (height() - chevron_) / 2.0, chevron_, chevron_), color,
                           SymbolIcons::Weight::semibold);
    }
    paintFocusRing(painter, kLinkRingRadius);
}
