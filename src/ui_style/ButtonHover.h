#pragma once
// What every button of ours shows the same way, whatever Qt class it is: whether the pointer is over
// it (or its owner lights it), how far a fading hover has come, and a focus ring wherever the focus
// did not come from a click. It watches the button's own events, so the button's handlers need not
// pass them on.

#include <QEasingCurve>
#include <QObject>

class QPainter;
class QRectF;
class QVariantAnimation;
class QWidget;

class ButtonHover : public QObject {
    Q_OBJECT

public:
    // Belongs to `button` and repaints it as the look changes.
    explicit ButtonHover(QWidget& button);

    bool hovered() const { return hovered_; }
    // Lit as if hovered, by an owner that shows the pointer or the focus over a larger area (a row).
    void setEmphasized(bool emphasized);
    bool lit() const { return hovered_ || emphasized_; }
    // 0 … 1: how far the hover look has come in; it follows lit() at once unless it fades.
    qreal amount() const { return amount_; }

    // Fades the hover look in and out over `ms` milliseconds; 0 shows it at once.
    void setFade(int ms, QEasingCurve::Type easing = QEasingCurve::OutCubic);
    // Changes happen at once instead of fading; by default when the style turns widget animations off.
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    bool reduceMotion() const { return reduceMotion_; }

    // The keyboard, the window's first focus or the program put the focus here; a click alone does
    // not show it until a key is pressed.
    bool showsFocusRing() const;
    // A 1-pixel accent ring just inside `rect`, with corner `radius`, while showsFocusRing().
    void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) const;
    // The ring itself, for what marks its focus by other rules (a focused row).
    static void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovered(bool hovered);
    void litChanged();

    QWidget& button_;
    bool hovered_ = false;
    bool emphasized_ = false;
    bool clickFocus_ = false;
    bool reduceMotion_ = false;
    qreal amount_ = 0;
    QVariantAnimation* fade_ = nullptr;
};
