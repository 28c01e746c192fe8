#include "menubar/MenuBarImageRenderer.h"

#include "ui_style/SymbolIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <tuple>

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

// The tray picture's proportions, as parts of its side.
constexpr qreal kTrayPadding = 0.03;
constexpr qreal kTrayMarkHeight = 0.34;
constexpr qreal kTraySymbolHeight = 0.42;
constexpr qreal kTrayMarkGap = 0.08;
constexpr qreal kTrayMarkSpacing = 0.06;  // between the symbol and the mark letter
constexpr qreal kTrayMarkOutline = 0.03;
// The value may be squeezed this far to grow taller; any narrower and digits start to merge.
constexpr qreal kTrayMinimumStretch = 0.78;
// A value smaller than this loses its mark instead: the figure comes first.
constexpr qreal kTrayMinimumValuePixels = 9;
// A mark letter shorter than this is a smudge.
constexpr qreal kTrayMinimumMarkPixels = 7;

// A symbol recorded large, with the box its strokes cover, so that its drawing rather than its
// padded square fills the little room above the value.
struct TraySymbol {
    QPicture picture;
    QRectF ink;
};

constexpr qreal kTraySymbolUnits = 100;

std::optional<TraySymbol> traySymbol(const QString& name) {
    if (!SymbolIcons::has(name)) return std::nullopt;
    TraySymbol symbol;
    {
        QPainter painter(&symbol.picture);
        SymbolIcons::paint(painter, name, QRectF(0, 0, kTraySymbolUnits, kTraySymbolUnits), Qt::white,
                           SymbolIcons::Weight::bold);
    }
    symbol.ink = QRectF(symbol.picture.boundingRect()).intersected(QRectF(0, 0, kTraySymbolUnits, kTraySymbolUnits));
    if (symbol.ink.isEmpty()) return std::nullopt;
    return symbol;
}

struct TrayParts {
    QString value;
    QString mark;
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
    return parts;
}

// The desktop's own interface font, bold (not the application's, whose family list may lead with
// a CJK fallback), the value in its condensed face where it has one: four figures fit a tray icon
// taller that way than squeezed. Measured unhinted, so that glyph boxes found at one size scale to
// the next; drawn hinted, for sharp stems.
QFont trayFont(qreal pixels, bool condensed, bool hinted = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(QFont::Bold);
    if (condensed) font.setStretch(QFont::Condensed);
    if (!hinted) font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The glyphs' own box (not the line's) of a text in the tray font of `pixels`, around its baseline origin.
QRectF inkOf(const QString& text, qreal pixels, bool condensed) {
    if (text.isEmpty() || pixels <= 0) return {};
    return metrics(trayFont(pixels, condensed)).tightBoundingRect(text);
}

// The largest size (and the squeeze it needs) at which the value's glyphs fit `width` by `height`.
std::pair<qreal, qreal> fitValue(const QString& value, qreal width, qreal height) {
    qreal pixels = std::max<qreal>(height, 1);
    qreal stretch = 1;
    // Glyph boxes grow nearly, not exactly, in proportion: measure again at the size found.
    for (int pass = 0; pass < 3; ++pass) {
        const QRectF ink = inkOf(value, pixels, true);
        if (ink.width() <= 0 || ink.height() <= 0 || width <= 0 || height <= 0) return {pixels, 1};
        const qreal byHeight = pixels * height / ink.height();
        const qreal byWidth = pixels * width / ink.width();
        if (byWidth >= byHeight) {
            pixels = byHeight;
            stretch = 1;
        } else {
            pixels = std::min(byHeight, byWidth / kTrayMinimumStretch);
            stretch = byWidth / pixels;
        }
    }
    // What the last measure says, kept inside the box however the rounding went.
    const QRectF ink = inkOf(value, pixels, true);
    if (ink.height() > height) pixels *= height / ink.height();
    if (ink.width() * stretch > width) {
        stretch = width / ink.width();
        if (stretch < kTrayMinimumStretch) {
            pixels *= stretch / kTrayMinimumStretch;
            stretch = kTrayMinimumStretch;
        }
    }
    return {pixels, stretch};
}

TrayPictureLayout layoutOf(const TrayParts& parts, int side) {
    TrayPictureLayout layout;
    const qreal s = side;
    const qreal padding = s * kTrayPadding;
    const qreal width = s - 2 * padding;
    const bool markable = parts.symbol || !parts.mark.isEmpty();
    // A symbol is a drawing with thin parts (a bolt, an outline): it gets a little more height than a letter.
    const qreal letterHeight = parts.mark.isEmpty() ? 0 : s * kTrayMarkHeight;
    const qreal symbolHeight = parts.symbol ? s * kTraySymbolHeight : 0;
    const qreal markHeight = std::max(letterHeight, symbolHeight);
    const qreal markGap = s * kTrayMarkGap;

    auto [pixels, stretch] = fitValue(parts.value, width, s - 2 * padding - markHeight - markGap);
    layout.hasMark = markable && pixels >= kTrayMinimumValuePixels && s * kTrayMarkHeight >= kTrayMinimumMarkPixels;
    if (!layout.hasMark) std::tie(pixels, stretch) = fitValue(parts.value, width, s - 2 * padding);
    layout.valuePixels = pixels;
    layout.valueStretch = stretch;

    const QRectF ink = inkOf(parts.value, pixels, true);
    const QSizeF valueSize(ink.width() * stretch, ink.height());
    const qreal total = valueSize.height() + (layout.hasMark ? markHeight + markGap : 0);
    qreal top = (s - total) / 2;
    if (layout.hasMark) {
        const QRectF markInk = inkOf(parts.mark, 100, false);
        const qreal markPixels = markInk.height() > 0 ? letterHeight * 100 / markInk.height() : 0;
        const qreal letterWidth = markInk.width() * markPixels / 100;
        const qreal symbolWidth =
            parts.symbol ? std::min(width, symbolHeight * parts.symbol->ink.width() / parts.symbol->ink.height()) : 0;
        const qreal spacing = parts.symbol && letterWidth > 0 ? s * kTrayMarkSpacing : 0;
        const qreal rowWidth = symbolWidth + spacing + letterWidth;
        layout.markArea = QRectF((s - rowWidth) / 2, top, rowWidth, markHeight);
        // Both sit on the row's bottom, just above the value.
        if (parts.symbol)
            layout.symbolRect = QRectF(layout.markArea.left(), layout.markArea.bottom() - symbolHeight, symbolWidth,
                                       symbolHeight);
        if (letterWidth > 0) {
            layout.markPixels = markPixels;
            layout.markInk = QRectF(layout.markArea.right() - letterWidth, layout.markArea.bottom() - letterHeight,
                                    letterWidth, letterHeight);
        }
        top += markHeight + markGap;
    }
    layout.valueInk = QRectF(QPointF((s - valueSize.width()) / 2, top), valueSize);
    return layout;
}

}  // namespace

TrayPictureLayout trayPictureLayout(const MenuBarRenderItem& item, int side) {
    if (!canDrawText() || side <= 0 || side > 1024) return {};
    return layoutOf(trayParts(item), side);
}

QImage renderTrayPicture(const MenuBarRenderItem& item, int side, const QColor& color, qreal devicePixelRatio) {
    if (!canDrawText() || side <= 0 || side > 1024 || !usableRatio(devicePixelRatio)) return {};
    const TrayParts parts = trayParts(item);
    const TrayPictureLayout layout = layoutOf(parts, side);
    QImage image = blankImage(QSizeF(side, side), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::white);
    // Baselines on whole device pixels keep the figures' horizontal strokes sharp.
    const auto snapped = [devicePixelRatio](qreal y) { return std::round(y * devicePixelRatio) / devicePixelRatio; };
    // Draws the value with its glyphs' box centred on `inkBox`, squeezed by `stretch`: hinted, its
    // box may differ from the unhinted measure by a fraction of a pixel.
    const auto drawInk = [&](const QString& text, qreal pixels, qreal stretch, const QRectF& inkBox) {
        const QFont font = trayFont(pixels, true, true);
        const QRectF ink = metrics(font).tightBoundingRect(text);
        painter.save();
        painter.translate(inkBox.center().x() - ink.center().x() * stretch,
                          snapped(inkBox.center().y() - ink.center().y()));
        painter.scale(stretch, 1);
        painter.setFont(font);
        painter.drawText(QPointF(0, 0), text);
        painter.restore();
    };
    if (layout.hasMark) {
        if (parts.symbol) {
            const QRectF& ink = parts.symbol->ink;
            const QRectF& to = layout.symbolRect;
            painter.save();
            painter.translate(to.topLeft());
            painter.scale(to.width() / ink.width(), to.height() / ink.height());
            painter.translate(-ink.topLeft());
            painter.drawPicture(QPointF(0, 0), parts.symbol->picture);
            painter.restore();
        }
        if (layout.markPixels > 0) {
            // A letter a few pixels high has strokes thinner than one: outlined, it stays solid.
            const QFont font = trayFont(layout.markPixels, false);
            const QRectF ink = metrics(font).tightBoundingRect(parts.mark);
            QPainterPath path;
            path.addText(QPointF(layout.markInk.left() - ink.left(), snapped(layout.markInk.top() - ink.top())), font,
                         parts.mark);
            painter.fillPath(path, Qt::white);
            painter.strokePath(path, QPen(Qt::white, side * kTrayMarkOutline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    drawInk(parts.value, layout.valuePixels, layout.valueStretch, layout.valueInk);
    painter.end();
    paintOver(image, color);
    return image;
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
