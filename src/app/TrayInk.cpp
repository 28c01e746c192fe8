#include "app/TrayInk.h"

#include "menubar/MenuBarImageRenderer.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace {
const QColor lightInk(255, 255, 255, 235);
const QColor darkInk(0, 0, 0, 217);
}  // namespace

TrayInk TrayInk::choose(const std::optional<QColor>& panel, platform::ColorScheme scheme, const QPalette& palette) {
    if (panel) return {panel->lightnessF() < 0.5 ? lightInk : darkInk, QColor()};
    if (scheme == platform::ColorScheme::dark) return {lightInk, QColor()};
    if (scheme == platform::ColorScheme::light) return {darkInk, QColor()};
    const QColor text = palette.color(QPalette::WindowText);
    return {text, text.lightnessF() < 0.5 ? QColor(255, 255, 255, 220) : QColor(0, 0, 0, 200)};
}

QImage TrayInk::draw(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, qreal ratio) const {
    QImage glyphs = MenuBarImageRenderer::renderTrayTile(tiles, index, side, ink, ratio);
    if (!outline.isValid() || glyphs.isNull()) return glyphs;
    // Worked in device pixels: the halo is a disc of one logical pixel around every inked pixel.
    const qreal dpr = glyphs.devicePixelRatio();
    glyphs.setDevicePixelRatio(1);
    const QImage halo = MenuBarImageRenderer::tinted(glyphs, outline);
    QImage out(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        const int radius = std::max(1, qRound(dpr));
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius + radius) painter.drawImage(QPoint(dx, dy), halo);
        painter.drawImage(QPoint(0, 0), glyphs);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}
