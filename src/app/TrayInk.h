#pragma once
// The colour of the tray's squares, from what is known of the panel they sit on, and the squares
// drawn in it.

#include "menubar/MenuBarMetric.h"
#include "platform/desktop/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <cstddef>
#include <optional>
#include <vector>

class QPalette;

struct TrayInk {
    QColor ink;
    QColor outline;   // a halo of this colour around the glyphs; invalid for none
    QColor backdrop;  // what the glyphs stand on: the panel where it was read, else their halo; invalid
                      // where only the desktop's scheme tells (a usual panel of that scheme, then)

    bool operator==(const TrayInk&) const = default;

    // Dark on a light panel and light on a dark one. Where the panel cannot be read (Wayland, XWayland,
    // a StatusNotifier host), the desktop's colour scheme stands for it; where nothing tells, the
    // palette's text colour in an opaque halo of the opposite lightness (white or black), which reads
    // on a light, a mid-grey and a dark panel alike.
    static TrayInk choose(const std::optional<QColor>& panel, platform::ColorScheme scheme, const QPalette& palette);

    // How far the glyphs stand from their halo, the metrics' colours included: the thin strokes of
    // a small picture, scaled by a host, blend with the halo and lose some of it.
    static constexpr qreal haloContrast = 7;

    // Square `index` of the row `tiles`, `side` px at `ratio`, in this ink (a metric's colour
    // following its lightness, standing out from the backdrop) and in the halo where it has one. The
    // halo is a pixel thick for every 16 of the picture's side, so the largest picture, scaled down
    // by a host to 16 px, keeps a pixel of it.
    QImage draw(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, qreal ratio) const;
};
