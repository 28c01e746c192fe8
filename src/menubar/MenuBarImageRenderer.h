#pragma once
// Draws the label items into one template image (white plus alpha, tinted by whoever shows it),
// 22 px high, and the square tray picture of one item. Symbols come from our SymbolIcons painter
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

// Where the parts of a tray picture go in its square, in px: the value (a single item's text, a
// stacked item's bottom line) as large as the square allows, and above it, while the value stays
// at least 9 px, the mark: the item's symbol and a stacked item's top line side by side.
struct TrayPictureLayout {
    qreal valuePixels = 0;   // the value's font size
    qreal valueStretch = 1;  // its horizontal squeeze, 1 for none
    QRectF valueInk;         // the box its glyphs fill
    bool hasMark = false;
    QRectF markArea;         // the mark's row
    QRectF symbolRect;       // the symbol's square, empty without one
    qreal markPixels = 0;    // the mark letter's font size, 0 without one
    QRectF markInk;          // the box the mark letter's glyphs fill
};
TrayPictureLayout trayPictureLayout(const MenuBarRenderItem& item, int side);

// The square picture of `side` px (times the pixel ratio) of one item in `color`, laid out as
// trayPictureLayout says. Null where nothing can be drawn.
QImage renderTrayPicture(const MenuBarRenderItem& item, int side, const QColor& color, qreal devicePixelRatio = 1.0);

// A template image in one colour: every pixel keeps its alpha and takes the colour.
QImage tinted(const QImage& templateImage, const QColor& color);

struct SymbolCacheStats {
    size_t entries = 0;
    size_t symbolLookups = 0;  // how often a symbol was asked for because the cache did not hold it
};
SymbolCacheStats symbolCacheStats();

}  // namespace MenuBarImageRenderer
