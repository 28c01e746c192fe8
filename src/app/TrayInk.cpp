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
    if (panel) return {panel->lightnessF() < 0.5 ? lightInk : darkInk, QColor(), *panel};
    if (scheme == platform::ColorScheme::dark) return {lightInk, QColor(), QColor()};
    if (scheme == platform::ColorScheme::light) return {darkInk, QColor(), QColor()};
    // Opaque: a halo the bar shows through stands out from nothing on a mid-grey bar.
    const QColor text = palette.color(QPalette::WindowText).toRgb();
    const bool darkText = text.lightnessF() < 0.5;
    const QColor halo = darkText ? QColor(Qt::white) : QColor(Qt::black);
    const QColor ink = MenuBarImageRenderer::contrastRatio(text, halo) >= haloContrast ? text
                       : darkText                                                   ? QColor(Qt::black)
                                                                                    : QColor(Qt::white);
    return {ink, halo, halo};
}

QImage TrayInk::draw(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, qreal ratio) const {
    QColor behind = backdrop;
    if (behind.isValid()) behind.setAlpha(255);
    QImage glyphs = MenuBarImageRenderer::renderTrayTile(tiles, index, side, ink, ratio, behind,
                                                         outline.isValid() ? haloContrast : MenuBarImageRenderer::trayTintContrast);
    if (!outline.isValid() || glyphs.isNull()) return glyphs;
    // Worked in device pixels: the halo is a disc around every inked pixel, a pixel thick for every
    // 16 of the picture's side (a StatusNotifier host may take the largest picture and scale it).
    const qreal dpr = glyphs.devicePixelRatio();
    glyphs.setDevicePixelRatio(1);
    const QImage halo = MenuBarImageRenderer::tinted(glyphs, outline);
    QImage out(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        const int radius = std::max(1, qRound(glyphs.height() / 16.0));
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (dx * dx + dy * dy <= radius * radius + radius) painter.drawImage(QPoint(dx, dy), halo);
        painter.drawImage(QPoint(0, 0), glyphs);
    }
    out.setDevicePixelRatio(dpr);
    return out;
}
