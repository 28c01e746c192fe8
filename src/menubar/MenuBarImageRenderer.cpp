#include "menubar/MenuBarImageRenderer.h"

#include "ui_style/SymbolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace MenuBarImageRenderer {
namespace {

// Sizes are in px at 96 dpi; every image and the measuring device are set to that resolution so
// that a font's size means the same in both.
constexpr int kDotsPerMeter = 3780;
constexpr qreal kIconSlot = 12;
constexpr qreal kIconSide = 11;
constexpr qreal kSymbolPointSize = 10;
constexpr qreal kSingleGap = 3;
constexpr qreal kStackedGap = 2;
constexpr qreal kLineInset = 0.5;
constexpr qreal kBottomLineAlpha = 0.75;

bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool usableRatio(qreal ratio) { return std::isfinite(ratio) && ratio >= 0.25 && ratio <= 16; }

QImage blankImage(QSizeF logical, qreal ratio) {
    QImage image(QSize(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(Qt::transparent);
    return image;
}

const QPaintDevice& measuringDevice() {
    static const QImage device = blankImage(QSizeF(1, 1), 1);
    return device;
}

QFont boldFont(qreal pixels) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(QFont::Bold);
    return font;
}

struct Fonts {
    QFont top = boldFont(8.5);
    QFont bottom = boldFont(8.5);
    QFont single = boldFont(11);
};

const Fonts& fonts() {
    static const Fonts made;
    return made;
}

QFontMetricsF metrics(const QFont& font) {
    return QFontMetricsF(font, &measuringDevice());
}

struct SymbolCache {
    std::mutex lock;
    QHash<QString, QPicture> symbols;
    size_t lookups = 0;
};

SymbolCache& symbolCache() {
    static SymbolCache cache;
    return cache;
}

// The symbol drawn in white at its configured size, recorded so that it replays sharp at any scale.
std::optional<QPicture> cachedSymbol(const QString& name) {
    SymbolCache& cache = symbolCache();
    std::lock_guard guard(cache.lock);
    if (const auto it = cache.symbols.constFind(name); it != cache.symbols.constEnd()) return *it;
    ++cache.lookups;
    if (!SymbolIcons::has(name)) return std::nullopt;  // not cached: the next call asks again
    QPicture picture;
    {
        QPainter painter(&picture);
        SymbolIcons::paint(painter, name, QRectF(0, 0, kSymbolPointSize, kSymbolPointSize), Qt::white,
                           SymbolIcons::Weight::semibold);
    }
    cache.symbols.insert(name, picture);
    return picture;
}

// The symbol squeezed or stretched into `rect`, whatever its own shape.
void drawSymbol(QPainter& painter, const QPicture& symbol, const QRectF& rect) {
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / kSymbolPointSize, rect.height() / kSymbolPointSize);
    painter.drawPicture(QPointF(0, 0), symbol);
    painter.restore();
}

struct Line {
    QString text;
    const QFont* font = nullptr;
    qreal width = 0;
    qreal height = 0;
    qreal ascent = 0;
};

Line measure(const QString& text, const QFont& font) {
    const QFontMetricsF fm = metrics(font);
    return {text, &font, fm.horizontalAdvance(text), fm.height(), fm.ascent()};
}

void drawLine(QPainter& painter, const Line& line, qreal x, qreal top, qreal alpha = 1.0) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(alpha));
    painter.setPen(color);
    painter.setFont(*line.font);
    painter.drawText(QPointF(x, top + line.ascent), line.text);
}

struct MeasuredItem {
    std::optional<QPicture> iconImage;
    qreal iconWidth = 0;
    bool isStacked = false;
    Line top;
    Line bottom;
    Line single;
    qreal contentWidth = 0;
    qreal totalWidth = 0;

    qreal textOffset() const { return iconWidth > 0 ? iconWidth + (isStacked ? kStackedGap : kSingleGap) : 0; }
};

MeasuredItem measure(const MenuBarRenderItem& item) {
    MeasuredItem m;
    const auto& icon = std::visit([](const auto& piece) -> const std::optional<QString>& { return piece.icon; },
                                  item.value);
    if (icon) m.iconImage = cachedSymbol(*icon);
    m.iconWidth = m.iconImage ? kIconSlot : 0;
    if (const auto* stacked = std::get_if<MenuBarRenderItem::Stacked>(&item.value)) {
        m.isStacked = true;
        m.top = measure(stacked->top, fonts().top);
        m.bottom = measure(stacked->bottom, fonts().bottom);
        m.contentWidth = std::max(m.top.width, m.bottom.width);
    } else {
        m.single = measure(std::get<MenuBarRenderItem::Single>(item.value).text, fonts().single);
        m.contentWidth = m.single.width;
    }
    m.totalWidth = m.textOffset() + m.contentWidth;
    return m;
}

// Keeps every pixel's alpha and makes its colour `color`: colour glyphs (an emoji font's bolt or
// heart) come out in the one colour like everything else.
void paintOver(QImage& image, const QColor& color) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
}

}  // namespace

QImage render(const std::vector<MenuBarRenderItem>& items) {
    const qreal ratio = canDrawText() ? qGuiApp->devicePixelRatio() : 1.0;
    return render(items, ratio);
}

QImage render(const std::vector<MenuBarRenderItem>& items, qreal devicePixelRatio) {
    if (items.empty() || !canDrawText() || !usableRatio(devicePixelRatio)) return {};
    std::vector<MeasuredItem> measured;
    measured.reserve(items.size());
    qreal width = 0;
    for (const MenuBarRenderItem& item : items) {
        measured.push_back(measure(item));
        width += measured.back().totalWidth;
    }
    width += itemSpacing * static_cast<qreal>(items.size() - 1);
    const qreal imageWidth = std::max(minimumWidth, std::ceil(width));

    QImage image = blankImage(QSizeF(imageWidth, imageHeight), devicePixelRatio);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        qreal x = 0;
        for (const MeasuredItem& m : measured) {
            if (m.iconImage)
                drawSymbol(painter, *m.iconImage, QRectF(x, (imageHeight - kIconSide) / 2, kIconSide, kIconSide));
            const qreal textX = x + m.textOffset();
            if (m.isStacked) {
                drawLine(painter, m.top, textX, kLineInset);
                drawLine(painter, m.bottom, textX, imageHeight - kLineInset - m.bottom.height, kBottomLineAlpha);
            } else {
                drawLine(painter, m.single, textX, (imageHeight - m.single.height) / 2);
            }
            x += m.totalWidth + itemSpacing;
        }
    }
    paintOver(image, Qt::white);
    return image;
}

qreal textWidth(const QString& text, bool stackedLine) {
    if (!canDrawText()) return 0;
    return measure(text, stackedLine ? fonts().top : fonts().single).width;
}

namespace {

// Beside a narrower squeeze, digits start to merge; a value that needs more is drawn smaller
// unless that would take it under the least legible height.
constexpr qreal kTrayMinimumStretch = 0.78;
// What the outlines are measured at: a size large enough for the boxes to scale down exactly.
constexpr qreal kTrayMeasurePixels = 100;

// A symbol recorded large, with the box its strokes cover, so that its drawing rather than its
// padded square fills the little room it gets.
struct TraySymbol {
    QPicture picture;
    QRectF ink;
};

std::optional<TraySymbol> traySymbol(const QString& name) {
    if (!SymbolIcons::has(name)) return std::nullopt;
    TraySymbol symbol;
    {
        QPainter painter(&symbol.picture);
        SymbolIcons::paint(painter, name, QRectF(0, 0, kTrayMeasurePixels, kTrayMeasurePixels), Qt::white,
                           SymbolIcons::Weight::bold);
    }
    symbol.ink = QRectF(symbol.picture.boundingRect()).intersected(QRectF(0, 0, kTrayMeasurePixels, kTrayMeasurePixels));
    if (symbol.ink.isEmpty()) return std::nullopt;
    return symbol;
}

// The desktop's own interface font, bold (not the application's, whose family list may lead with
// a CJK fallback), the value in its condensed face where it has one: figures fit a tray icon
// taller that way than squeezed.
QFont trayFont(bool condensed) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(static_cast<int>(kTrayMeasurePixels));
    font.setWeight(QFont::Bold);
    if (condensed) font.setStretch(QFont::Condensed);
    return font;
}

// A text's outline at the measuring size. Drawn as an outline mapped onto its box, the glyphs fill
// exactly the pixels the layout gives them, whatever the font's hinting would make of them.
QPainterPath outline(const QString& text, bool condensed) {
    QPainterPath path;
    if (!text.isEmpty()) path.addText(QPointF(0, 0), trayFont(condensed), text);
    return path;
}

struct TrayParts {
    QString value;
    QString mark;
    QPainterPath valuePath;
    QPainterPath markPath;
    std::optional<TraySymbol> symbol;
};

TrayParts trayParts(const MenuBarRenderItem& item) {
    TrayParts parts;
    std::optional<QString> icon;
    if (const auto* stacked = std::get_if<MenuBarRenderItem::Stacked>(&item.value)) {
        parts.mark = stacked->top;
        parts.value = stacked->bottom;
        icon = stacked->icon;
    } else {
        const auto& single = std::get<MenuBarRenderItem::Single>(item.value);
        parts.value = single.text;
        icon = single.icon;
    }
    if (icon) parts.symbol = traySymbol(*icon);
    parts.valuePath = outline(parts.value, true);
    parts.markPath = outline(parts.mark, false);
    return parts;
}

// Room at each side, so that the squares of a row stay apart in a tray that sets them edge to edge.
qreal padding(int side) { return side >= 28 ? 2 : side >= 20 ? 1 : 0; }

// A box of `height` with the shape of `ink`, no wider than `width`, centred across the square.
QRectF shapedBox(const QRectF& ink, qreal height, qreal width, int side, qreal top) {
    const qreal w = ink.height() > 0 ? std::min(width, ink.width() * height / ink.height()) : 0;
    return {(side - w) / 2, top, w, height};
}

struct ValueFit {
    qreal height = 0;
    qreal stretch = 1;
};

// The tallest whole-pixel height up to `most` at which the value fits `width` squeezed at most to
// the least stretch, then at least `least` however much it must be squeezed for that.
ValueFit fitValue(const QRectF& ink, qreal width, qreal most, qreal least) {
    if (ink.isEmpty() || width <= 0 || most <= 0) return {};
    const qreal perHeight = ink.width() / ink.height();
    qreal height = std::floor(std::min(most, width / (perHeight * kTrayMinimumStretch)));
    height = std::max(height, std::min(least, std::floor(most)));
    return {height, std::min<qreal>(1, width / (perHeight * height))};
}

TrayPictureLayout layoutOf(const TrayParts& parts, int side, qreal lineHeight) {
    TrayPictureLayout layout;
    const qreal pad = padding(side);
    const qreal width = side - 2 * pad;
    const QRectF valueInk = parts.valuePath.boundingRect();
    const qreal least = trayMinimumValueHeight(side);

    if (valueInk.isEmpty()) {
        // A symbol alone fills most of the square.
        if (parts.symbol) {
            const qreal height = std::round(side * 0.62);
            layout.hasMark = true;
            layout.markInk = shapedBox(parts.symbol->ink, height, width, side, std::floor((side - height) / 2));
        }
        return layout;
    }

    const bool marked = parts.symbol || !parts.markPath.isEmpty();
    // A symbol is a drawing with thin parts (a bolt, an outline): it gets a little more height than a letter.
    const qreal markHeight = !marked          ? 0
                             : parts.symbol ? std::max<qreal>(6, std::round(side * 0.36))
                                            : std::max<qreal>(5, std::round(side * 0.3));
    // A symbol's smoothed edges reach a little past its box: one more row keeps it off the value.
    const qreal gap = !marked ? 0 : (side >= 28 ? 2 : 1) + (parts.symbol ? 1 : 0);
    // A short value alone would grow to the square's edges and run into its neighbour's.
    const qreal most = marked ? side - 2 * pad - markHeight - gap : std::max(least, std::round(side * 0.6));
    ValueFit fit = fitValue(valueInk, width, most, least);
    if (lineHeight > 0 && !marked) {
        fit.height = std::min(lineHeight, most);
        fit.stretch = std::min<qreal>(1, width / (valueInk.width() / valueInk.height() * fit.height));
    }
    const qreal total = markHeight + gap + fit.height;
    qreal top = std::floor((side - total) / 2);
    if (marked) {
        layout.hasMark = true;
        const QRectF markShape = parts.symbol ? parts.symbol->ink : parts.markPath.boundingRect();
        layout.markInk = shapedBox(markShape, markHeight, width, side, top);
        top += markHeight + gap;
    }
    layout.valueStretch = fit.stretch;
    layout.valueInk = shapedBox(valueInk, fit.height, width, side, top);
    return layout;
}

// Draws `path` so that its box, with an outline of `outlineWidth` around it, fills `box` exactly.
void fillInto(QPainter& painter, const QPainterPath& path, const QRectF& box, qreal outlineWidth = 0) {
    const QRectF from = path.boundingRect();
    const QRectF to = box.adjusted(outlineWidth / 2, outlineWidth / 2, -outlineWidth / 2, -outlineWidth / 2);
    if (from.isEmpty() || to.isEmpty()) return;
    QTransform map;
    map.translate(to.left(), to.top());
    map.scale(to.width() / from.width(), to.height() / from.height());
    map.translate(-from.left(), -from.top());
    const QPainterPath placed = map.map(path);
    painter.fillPath(placed, Qt::white);
    // Strokes thinner than a pixel (an arrow's shaft, a light face): outlined, they stay solid.
    if (outlineWidth > 0)
        painter.strokePath(placed, QPen(Qt::white, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace

qreal trayMinimumValueHeight(int side) {
    if (side >= 22) return 9;
    if (side >= 20) return 8;
    return std::max<qreal>(1, std::floor(side * 0.38));
}

TrayPictureLayout trayPictureLayout(const MenuBarRenderItem& item, int side, qreal lineHeight) {
    if (!canDrawText() || side <= 0 || side > 1024) return {};
    return layoutOf(trayParts(item), side, lineHeight);
}

qreal trayLineHeight(const std::vector<MenuBarTrayTile>& tiles, int side) {
    if (!canDrawText() || side <= 0 || side > 1024) return 0;
    qreal height = 0;
    for (const MenuBarTrayTile& tile : tiles) {
        if (!tile.onLine) continue;
        const qreal own = layoutOf(trayParts(tile.item), side, 0).valueInk.height();
        if (own > 0) height = height > 0 ? std::min(height, own) : own;
    }
    return height;
}

QImage renderTrayPicture(const MenuBarRenderItem& item, int side, const QColor& color, qreal devicePixelRatio,
                         qreal lineHeight) {
    if (!canDrawText() || side <= 0 || side > 1024 || !usableRatio(devicePixelRatio)) return {};
    const TrayParts parts = trayParts(item);
    const TrayPictureLayout layout = layoutOf(parts, side, lineHeight);
    QImage image = blankImage(QSizeF(side, side), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    if (layout.hasMark) {
        if (parts.symbol) {
            const QRectF& ink = parts.symbol->ink;
            const QRectF& to = layout.markInk;
            painter.save();
            painter.translate(to.topLeft());
            painter.scale(to.width() / ink.width(), to.height() / ink.height());
            painter.translate(-ink.topLeft());
            painter.drawPicture(QPointF(0, 0), parts.symbol->picture);
            painter.restore();
        } else {
            fillInto(painter, parts.markPath, layout.markInk, std::max(0.6, side * 0.035));
        }
    }
    // A light face (where the desktop's font has no bold) would leave diagonals under a pixel wide.
    fillInto(painter, parts.valuePath, layout.valueInk, layout.valueInk.height() * 0.04);
    painter.end();
    paintOver(image, color);
    return image;
}

namespace {

qreal relativeLuminance(const QColor& c) {
    const auto linear = [](float channel) {
        const qreal v = channel;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

qreal contrastRatio(const QColor& a, const QColor& b) {
    const qreal x = relativeLuminance(a), y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor trayTint(MenuBarMetric metric, const QColor& ink, const QColor& backdrop, qreal leastContrast) {
    // Hues at least 45 degrees apart, so that any two tell apart at a glance.
    qreal hue = 0;
    switch (metric) {
    case MenuBarMetric::cpu: hue = 215; break;
    case MenuBarMetric::memory: hue = 120; break;
    case MenuBarMetric::network: hue = 30; break;
    case MenuBarMetric::disk: hue = 275; break;
    case MenuBarMetric::battery: hue = 170; break;
    case MenuBarMetric::healthScore: hue = 340; break;
    }
    const bool light = ink.lightnessF() > 0.5;
    const QColor behind = backdrop.isValid() ? backdrop : light ? QColor(0x40, 0x40, 0x40) : QColor(0xe5, 0xe5, 0xe5);
    const float saturation = light ? 0.85f : 0.9f;
    // Lighter (or darker) than the usual shade until it stands out: green and orange are light at
    // any saturation, so on a light tray they go darker than the rest. A little beyond the bound,
    // for the glyphs' edges.
    qreal lightness = light ? 0.7 : 0.36;
    QColor tint = QColor::fromHslF(static_cast<float>(hue / 360), saturation, static_cast<float>(lightness));
    while (contrastRatio(tint, behind) < leastContrast + 0.25 && lightness > 0.1 && lightness < 0.95) {
        lightness += light ? 0.01 : -0.01;
        tint = QColor::fromHslF(static_cast<float>(hue / 360), saturation, static_cast<float>(lightness));
    }
    return tint;
}

QImage renderTrayTile(const std::vector<MenuBarTrayTile>& tiles, size_t index, int side, const QColor& ink,
                      qreal devicePixelRatio, const QColor& backdrop, qreal leastContrast) {
    if (index >= tiles.size()) return {};
    const MenuBarTrayTile& tile = tiles[index];
    const QColor color = tile.tint ? trayTint(*tile.tint, ink, backdrop, leastContrast) : ink;
    const qreal lineHeight = tile.onLine ? trayLineHeight(tiles, side) : 0;
    return renderTrayPicture(tile.item, side, color, devicePixelRatio, lineHeight);
}

QImage tinted(const QImage& templateImage, const QColor& color) {
    if (templateImage.isNull()) return {};
    QImage image = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    paintOver(image, color);
    return image;
}

SymbolCacheStats symbolCacheStats() {
    SymbolCache& cache = symbolCache();
    std::lock_guard guard(cache.lock);
    return {static_cast<size_t>(cache.symbols.size()), cache.lookups};
}

}  // namespace MenuBarImageRenderer
