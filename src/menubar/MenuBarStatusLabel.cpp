/*
 * Draws the menu-bar label as a widget from the fields of MenuBarState, keeping no copy of them.
 * When the state holds a rendered image, that image is tinted and painted; otherwise a symbol and
 * one line of text are drawn directly. sizeHint() and paintEvent() choose by the same showsImage()
 * test and share the fallback font and text, so the space asked for matches what is drawn.
 */
#include "menubar/MenuBarStatusLabel.h"

#include "menubar/MenuBarImageRenderer.h"
#include "menubar/MenuBarState.h"
#include "ui_style/SymbolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

constexpr int kHeight = 22;
constexpr qreal kSymbolSide = 14;  // a symbol at the medium scale beside 11 px text
constexpr qreal kSpacing = 4;

}  // namespace

MenuBarStatusLabel::MenuBarStatusLabel(MenuBarState& state, QWidget* parent) : QWidget(parent), state_(state) {
    // The size is announced as well as the repaint, since a new text or image may need a different
    // width. Passing `this` as context ends the connection when the widget is destroyed.
    connect(&state_, &MenuBarState::changed, this, [this] {
        updateGeometry();
        update();
    });
}

bool MenuBarStatusLabel::showsImage() const { return !state_.menuBarImage().isNull(); }

QString MenuBarStatusLabel::fallbackText() const {
    return state_.labelText().isEmpty() ? state_.cpuText() : state_.labelText();
}

// With a fixed-width font, "11%" and "88%" take the same room, so the label keeps its width while
// digits change.
QFont MenuBarStatusLabel::fallbackFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

QSize MenuBarStatusLabel::sizeHint() const {
    // Logical size, not pixels: an image of 120 by 44 at ratio 2 asks for 60 by 22.
    if (showsImage()) return state_.menuBarImage().deviceIndependentSize().toSize();
    const qreal textWidth = QFontMetricsF(fallbackFont()).horizontalAdvance(fallbackText());
    // Rounded up so the last character isn't cut: a text 26.4 wide gives 14 + 4 + 26.4 = 44.4,
    // hence 45.
    return {static_cast<int>(std::ceil(kSymbolSide + kSpacing + textWidth)), kHeight};
}

void MenuBarStatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QColor ink = palette().color(QPalette::WindowText);
    if (showsImage()) {
        // Tinted at paint time, so a new palette colour shows on the next repaint without the
        // state rendering again.
        const QImage image = MenuBarImageRenderer::tinted(state_.menuBarImage(), ink);
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QPointF(0, (height() - size.height()) / 2), image);
        return;
    }
    const qreal middle = height() / 2.0;
    SymbolIcons::paint(painter, state_.iconName(), QRectF(0, middle - kSymbolSide / 2, kSymbolSide, kSymbolSide), ink,
                       SymbolIcons::Weight::medium);
    const QFont font = fallbackFont();
    const QFontMetricsF fm(font);
    painter.setFont(font);
    painter.setPen(ink);
    // drawText takes the baseline, not the top. With a height of 22, an ascent of 10 and a descent
    // of 3 it lies at 11 + 3.5 = 14.5, so the text spans 4.5 to 17.5, centred on 11 like the
    // symbol.
    painter.drawText(QPointF(kSymbolSide + kSpacing, middle + (fm.ascent() - fm.descent()) / 2), fallbackText());
}
