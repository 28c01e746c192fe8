#include "menubar/MenuBarImageRenderer.h"

#include "ui_style/SymbolIcons.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPicture>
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

QImage renderTrayPicture(const MenuBarRenderItem& item, int side, const QColor& color, qreal devicePixelRatio) {
    if (!canDrawText() || side <= 0 || side > 1024 || !usableRatio(devicePixelRatio)) return {};
    const qreal s = side;
    QStringList lines;
    std::optional<QPicture> symbol;
    if (const auto* stacked = std::get_if<MenuBarRenderItem::Stacked>(&item.value)) {
        lines << stacked->top << stacked->bottom;
    } else {
        const auto& single = std::get<MenuBarRenderItem::Single>(item.value);
        lines << single.text;
        if (single.icon) symbol = cachedSymbol(*single.icon);
    }

    QImage image = blankImage(QSizeF(s, s), devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QRectF textArea(0, 0, s, s);
    if (symbol) {
        // The symbol takes the upper half, its value the lower.
        const qreal symbolSide = s * 0.62;
        drawSymbol(painter, *symbol, QRectF((s - symbolSide) / 2, -s * 0.08, symbolSide, symbolSide));
        textArea = QRectF(0, s * 0.46, s, s * 0.54);
    }

    // The largest font at which every line fits the area's width and all of them its height.
    qreal pixels = textArea.height() / static_cast<qreal>(lines.size());
    for (int pass = 0; pass < 2; ++pass) {
        const QFontMetricsF fm = metrics(boldFont(pixels));
        qreal widest = 0;
        for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
        const qreal fitWidth = widest > 0 ? textArea.width() * 0.96 / widest : 1;
        const qreal fitHeight = textArea.height() / (fm.height() * static_cast<qreal>(lines.size()));
        pixels *= std::min(fitWidth, fitHeight);
    }
    const QFont font = boldFont(std::max<qreal>(pixels, 1));
    const QFontMetricsF fm = metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    qreal top = textArea.top() + (textArea.height() - fm.height() * static_cast<qreal>(lines.size())) / 2;
    for (const QString& line : lines) {
        painter.drawText(QPointF(textArea.left() + (textArea.width() - fm.horizontalAdvance(line)) / 2, top + fm.ascent()),
                         line);
        top += fm.height();
    }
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
