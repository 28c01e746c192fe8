#pragma once
// The popover's small icon buttons: a 26-pixel square that takes clicks and hover everywhere, a tint
// that brightens under the pointer, and a faint rounded highlight while hovered or pressed.

#include "ui_style/DynamicColor.h"
#include "ui_style/SymbolIcons.h"

#include <QAbstractButton>
#include <QColor>
#include <optional>

class QVariantAnimation;

struct DiagnosticIconButtonStyle {
    static constexpr int side = 26;
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal highlightOpacity = 0.07;
    static constexpr int hoverAnimationMs = 150;

    // 0 … 1: how far the hover look has faded in.
    qreal hoverAmount = 0;
    bool pressed = false;

    // The label's tint when it has no colour of its own: secondary text, turning primary under the pointer.
    QColor tint() const;
    // Primary text at 0.07 while pressed (at once), otherwise faded in with the hover.
    QColor highlight() const;
};

class DiagnosticIconButton : public QAbstractButton {
    Q_OBJECT

public:
    // `symbolPixels` is the symbol's point size; a fixed `labelColor` keeps the label in that colour
    // whatever the hover.
    DiagnosticIconButton(const QString& symbol, int symbolPixels, SymbolIcons::Weight weight = SymbolIcons::Weight::regular,
                         std::optional<DynamicColor> labelColor = std::nullopt, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    bool hovered() const { return hovered_; }
    DiagnosticIconButtonStyle currentStyle() const;
    // The label's opacity (the process rows dim their inspect button until the row is hovered).
    void setLabelOpacity(qreal opacity);
    qreal labelOpacity() const { return labelOpacity_; }

    // Changes happen at once instead of fading; by default when the style turns widget animations off.
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }
    bool reduceMotion() const { return reduceMotion_; }

    QSize sizeHint() const override { return {DiagnosticIconButtonStyle::side, DiagnosticIconButtonStyle::side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString symbol_;
    int symbolPixels_;
    SymbolIcons::Weight weight_;
    std::optional<DynamicColor> labelColor_;
    bool hovered_ = false;
    bool reduceMotion_ = false;
    qreal hoverAmount_ = 0;
    qreal labelOpacity_ = 1.0;
    QVariantAnimation* hoverAnimation_;
};
