#pragma once
// The popover's small icon buttons: a 26-pixel square that takes clicks and hover everywhere, a tint
// that brightens under the pointer, and a faint rounded plate that fades in while hovered and shows
// at once while pressed.

#include "ui/common/Buttons.h"

#include <optional>

namespace DiagnosticControls {

constexpr int side = 26;
constexpr qreal plateOpacity = 0.07;
constexpr int hoverFadeMs = 150;

// `symbolPoints` is the symbol's point size; a fixed `color` keeps the symbol in that colour
// whatever the hover.
IconButton* iconButton(const QString& symbol, int symbolPoints, SymbolIcons::Weight weight = SymbolIcons::Weight::regular,
                       std::optional<DynamicColor> color = std::nullopt, QWidget* parent = nullptr);

}  // namespace DiagnosticControls
