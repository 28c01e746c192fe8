#pragma once
// The colour of the tray picture, from what is known of the panel it sits on, and the picture drawn
// in it.

#include "menubar/MenuBarMetric.h"
#include "platform/desktop/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <optional>

class QPalette;

struct TrayInk {
    QColor ink;
    QColor outline;  // a halo of this colour around the glyphs; invalid for none

    bool operator==(const TrayInk&) const = default;

    // Dark on a light panel and light on a dark one. Where the panel cannot be read (Wayland, XWayland,
    // a StatusNotifier host), the desktop's colour scheme stands for it; where nothing tells, the
    // palette's text colour in a halo of the opposite lightness, which reads on a light and a dark
    // panel alike.
    static TrayInk choose(const std::optional<QColor>& panel, platform::ColorScheme scheme, const QPalette& palette);

    // The tray picture of `item`, `side` px square at `ratio`, in this ink.
    QImage draw(const MenuBarRenderItem& item, int side, qreal ratio) const;
};
