#pragma once
// The kit's buttons. HoverButton holds what every one of them shows the same way (ButtonHover: the
// pointer over it, a fading hover, the focus ring) and takes Return as Space. Each is a stop of the
// Tab order unless its owner says otherwise. IconButton draws a symbol, LinkButton a text link; the
// others paint themselves on top of HoverButton.

#include "ui_style/ButtonHover.h"
#include "ui_style/DashPalette.h"
#include "ui_style/DynamicColor.h"
#include "ui_style/SymbolIcons.h"

#include <QAbstractButton>
#include <optional>

class QKeyEvent;
class QPainter;

class HoverButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HoverButton(QWidget* parent = nullptr);

    // The pointer is over the button.
    bool hovered() const { return hover_->hovered(); }
    // Lit as if hovered, by an owner that shows the pointer or the focus over a larger area (a row).
    void setEmphasized(bool emphasized) { hover_->setEmphasized(emphasized); }
    bool lit() const { return hover_->lit(); }
    // 0 … 1: how far the hover look has come in; it follows lit() at once unless it fades.
    qreal hoverAmount() const { return hover_->amount(); }

    // Fades the hover look in and out over `ms` milliseconds; 0 shows it at once.
    void setHoverFade(int ms) { hover_->setFade(ms); }
    // Changes happen at once instead of fading; by default when the style turns widget animations off.
    void setReduceMotion(bool reduce) { hover_->setReduceMotion(reduce); }
    bool reduceMotion() const { return hover_->reduceMotion(); }

    // The ring shows where the focus is, unless a click alone put it there.
    bool showsFocusRing() const { return hover_->showsFocusRing(); }

    // A pressed link's label shows at this opacity.
    static constexpr qreal pressedOpacity = 0.6;

protected:
    // Return and Enter press the button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    // A 1-pixel accent ring just inside the button's edge, with the button's corner radius, while
    // showsFocusRing().
    void paintFocusRing(QPainter& painter, qreal radius) const;

private:
    ButtonHover* hover_;
};

// How an icon button draws: a symbol centred in the button in a colour that turns to `hoverColor`
// while lit, over a rounded plate that comes with the hover (and `pressedPlate` while pressed).
struct IconButtonLook {
    qreal symbolSide = 12;
    SymbolIcons::Weight weight = SymbolIcons::Weight::regular;
    DynamicColor color = DashPalette::secondaryText();
    std::optional<DynamicColor> hoverColor = std::nullopt;  // none: the colour stays
    std::optional<DynamicColor> plate = std::nullopt;
    std::optional<DynamicColor> pressedPlate = std::nullopt;  // none: the plate as hovered
    qreal cornerRadius = 0;
    int hoverFadeMs = 0;
    // Buttons repeated down a list repaint whenever their row moves: the symbol is drawn once per
    // colour and kept.
    bool cachedSymbol = false;
};

class IconButton : public HoverButton {
    Q_OBJECT

public:
    IconButton(QString symbol, const IconButtonLook& look, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    // The whole symbol's opacity, for an owner that dims its buttons until it is hovered.
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }

    // The colours of the state shown now (the symbol's before the opacity).
    QColor symbolColor() const;
    QColor plateColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSymbol(QPainter& painter, const QRectF& box) const;

    QString symbol_;
    IconButtonLook look_;
    qreal opacity_ = 1.0;
};

// A text drawn as its label alone in the accent colour, optionally followed by a chevron; the whole
// rectangle is the hit area. A link that takes the focus leaves room around its text for the ring.
class LinkButton : public HoverButton {
    Q_OBJECT

public:
    explicit LinkButton(const QFont& font, QWidget* parent = nullptr);

    // A chevron `side` pixels square after the text, for a link that opens another view; 0 for none.
    void setChevron(int side);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int chevronPart() const;

    int chevron_ = 0;
};
