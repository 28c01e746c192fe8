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
    // palette's text colour in a halo of the opposite lightness, which reads on a light and a dark
    // panel alike.
    static TrayInk choose(const std::optional<QColor>& panel, platform::ColorScheme scheme, const QPalette& palette);

    // Square `index` of the row `tiles`, `side` px at `ratio`, in this ink (a metric's colour
    // following its lightness, standing out from the backdrop) and in the halo where it has one. The
    // halo is as thick for its picture as one pixel is at the tray's usual 22 px, so a picture that a
    // host scales down keeps it.
    QImage draw(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, qreal ratio) const;
};
