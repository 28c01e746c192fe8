#include "ui_style/AppFont.h"

#include "localization/L10n.h"
#include "ui_style/CjkFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace AppFont {

QFont font(int pixelSize, QFont::Weight weight, bool monospace) {
    QFont f = QGuiApplication::font();
    // The language's CJK faces, bold ones first, take the glyphs the desktop's family lacks, ahead of
    // whatever face the desktop would take them from.
    QStringList families = withCjkFallbacks(f, L10n::shared().effective());
    if (monospace) {
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        families.prepend(fixed.family());
        f.setStyleHint(QFont::Monospace);
    }
    f.setFamilies(families);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

namespace {

QFont scaled(QFont font, qreal scale) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    } else {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

}  // namespace

QFont fitted(const QFont& font, const QString& text, qreal width, qreal minimumScale) {
    if (QFontMetricsF(font).horizontalAdvance(text) <= width || minimumScale >= 1.0) return font;
    const int full = font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF());
    const int smallest = std::max(1, int(std::ceil(full * minimumScale)));
    for (int size = full - 1; size >= smallest; --size) {
        QFont f = font;
        if (font.pixelSize() > 0) {
            f.setPixelSize(size);
        } else {
            f.setPointSize(size);
        }
        if (QFontMetricsF(f).horizontalAdvance(text) <= width) return f;
    }
    return scaled(font, minimumScale);
}

}  // namespace AppFont
