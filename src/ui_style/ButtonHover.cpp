/*
 * Filters a button's events to track hover and focus, and turns the hover into an amount from 0 to
 * 1 for painting. The pointer and the owner's emphasis both feed lit(), and only a change of lit()
 * reaches litChanged(), which jumps to the new amount or animates towards it. The filter consumes
 * no event, so the button's own handlers still run.
 */
#include "ui_style/ButtonHover.h"

#include "ui_style/DashPalette.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>
#include <QWidget>

ButtonHover::ButtonHover(QWidget& button) : QObject(&button), button_(button) {
    button.installEventFilter(this);
}

void ButtonHover::setEmphasized(bool emphasized) {
    if (emphasized == emphasized_) return;
    // Emphasizing a button already under the pointer leaves lit() true, and so must not restart
    // the fade.
    const bool wasLit = lit();
    emphasized_ = emphasized;
    if (lit() != wasLit) litChanged();
}

void ButtonHover::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    const bool wasLit = lit();
    hovered_ = hovered;
    if (lit() != wasLit) litChanged();
}

void ButtonHover::setFade(int ms, QEasingCurve::Type easing) {
    if (ms <= 0) {
        delete fade_;
        fade_ = nullptr;
        return;
    }
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            amount_ = value.toReal();
            button_.update();
        });
        // Read only when the animation is created, replacing an earlier setReduceMotion(); call
        // that after the first setFade().
        reduceMotion_ = button_.style()->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, &button_) == 0;
    }
    fade_->setEasingCurve(easing);
    fade_->setDuration(ms);
}

void ButtonHover::litChanged() {
    const qreal target = lit() ? 1.0 : 0.0;
    if (!fade_ || reduceMotion_) {
        // A fade still running would overwrite the amount on its next tick.
        if (fade_) fade_->stop();
        amount_ = target;
        button_.update();
        return;
    }
    fade_->stop();
    // Starting from the current amount avoids a jump: a pointer leaving at 0.4 fades from 0.4 to
    // 0.
    fade_->setStartValue(amount_);
    fade_->setEndValue(target);
    fade_->start();
}

bool ButtonHover::showsFocusRing() const {
    return button_.hasFocus() && !clickFocus_;
}

bool ButtonHover::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &button_) return false;
    switch (event->type()) {
    case QEvent::Enter: setHovered(true); break;
    case QEvent::Leave: setHovered(false); break;
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason: clickFocus_ = true; break;
        // Coming back with its window or from a menu, the focus is where it was, and shows as it did.
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason: break;
        default: clickFocus_ = false; break;
        }
        break;
    case QEvent::KeyPress:
        if (clickFocus_) {
            clickFocus_ = false;
            // The focus itself does not change here, so the ring needs its own repaint to appear.
            button_.update();
        }
        break;
    default: break;
    }
    return false;
}

void ButtonHover::paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) const {
    if (showsFocusRing()) drawFocusRing(painter, rect, radius);
}

void ButtonHover::drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DashPalette::accent().resolved(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-pixel line on the outermost pixels, inside `rect`.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}
