#include "ui/popover/DiagnosticControls.h"

namespace DiagnosticControls {

IconButton* iconButton(const QString& symbol, int symbolPoints, SymbolIcons::Weight weight,
                       std::optional<DynamicColor> color, QWidget* parent) {
    IconButtonLook look{
        // A symbol at a point size is drawn a little larger than the size, as a glyph's box would be.
        .symbolSide = symbolPoints * 1.3,
        .weight = weight,
        .plate = withAlpha(DashPalette::primaryText(), plateOpacity),
        .cornerRadius = 6,
        .hoverFadeMs = hoverFadeMs,
    };
    if (color) {
        look.color = *color;
    } else {
        look.hoverColor = DashPalette::primaryText();
    }
    auto* button = new IconButton(symbol, look, parent);
    button->setFixedSize(side, side);
    return button;
}

}  // namespace DiagnosticControls
