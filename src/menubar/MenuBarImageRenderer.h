#pragma once
// Draws the label items into one template image (white plus alpha, tinted by whoever shows it),
// 22 px high, and the square tray pictures of the tray's row. Symbols come from our SymbolIcons painter
// through a small cache with its own mutex. Call from the thread that owns the GUI application.

#include "menubar/MenuBarMetric.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <cstddef>
#include <vector>

namespace MenuBarImageRenderer {

inline constexpr qreal imageHeight = 22;
inline constexpr qreal itemSpacing = 6;
inline constexpr qreal minimumWidth = 16;

// The label image at the device pixel ratio of the screens in use; a null image for an empty list or
// where no GUI application exists to draw text.
QImage render(const std::vector<MenuBarRenderItem>& items);
QImage render(const std::vector<MenuBarRenderItem>& items, qreal devicePixelRatio);

// The measured width of a text in the font of a single line or of a stacked item's line.
qreal textWidth(const QString& text, bool stackedLine);

// Where the parts of a tray square go, in px of the square: the value's glyphs as tall as the
// square's width allows (squeezed a little first), never shorter than trayMinimumValueHeight,
// and above it the mark that names the metric (a letter, or a symbol), kept at every size.
struct TrayPictureLayout {
    QRectF valueInk;         // the box the value's glyphs fill; empty without a value
    qreal valueStretch = 1;  // its horizontal squeeze, 1 for none
    bool hasMark = false;
    QRectF markInk;          // the box the mark letter's or the symbol's drawing fills
};
// `lineHeight`, where above 0, is the height the value takes instead of its own best.
TrayPictureLayout trayPictureLayout(const MenuBarRenderItem& item, int side, qreal lineHeight = 0);

// The least height of a value's glyphs in a square of `side` px: 9 from 22 px, 8 at 20 and 21.
qreal trayMinimumValueHeight(int side);
// The height the line values of `tiles` share in squares of `side` px: the one that fits them all.
qreal trayLineHeight(const std::vector<MenuBarTrayTile>& tiles, int side);

// The square picture of `side` px (times the pixel ratio) of one item in `color`, laid out as
// trayPictureLayout says. Null where nothing can be drawn.
QImage renderTrayPicture(const MenuBarRenderItem& item, int side, const QColor& color, qreal devicePixelRatio = 1.0,
                         qreal lineHeight = 0);
inline constexpr qreal trayTintContrast = 3;
// Square `index` of the row `tiles`: in its metric's colour where it has one (against `backdrop`, as
// trayTint says), else in `ink`, and at the row's line height where it is on the line.
QImage renderTrayTile(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, const QColor& ink,
                      qreal devicePixelRatio = 1.0, const QColor& backdrop = QColor(),
                      qreal leastContrast = trayTintContrast);
// A metric's own colour beside the tray's ink, opaque: light beside a light ink, dark beside a dark
// one, and standing out from `backdrop` (what it is drawn on) by a contrast of at least
// `leastContrast` where any colour of its hue on that side can. An invalid backdrop stands for a
// usual tray of the ink's side.
QColor trayTint(MenuBarMetric metric, const QColor& ink, const QColor& backdrop = QColor(),
                qreal leastContrast = trayTintContrast);
// The contrast of two opaque colours as WCAG measures it: 1 (none) to 21 (black on white).
qreal contrastRatio(const QColor& a, const QColor& b);

// A template image in one colour: every pixel keeps its alpha and takes the colour.
QImage tinted(const QImage& templateImage, const QColor& color);

struct SymbolCacheStats {
    size_t entries = 0;
    size_t symbolLookups = 0;  // how often a symbol was asked for because the cache did not hold it
};
SymbolCacheStats symbolCacheStats();

}  // namespace MenuBarImageRenderer
