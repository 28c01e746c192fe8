/*
 * Builds fonts from the application's own: font() sets a pixel size, weight and optionally a fixed
 * pitch, and fitted() shrinks a given font until a text fits. The application font and language
 * are read on each call, so a font made earlier does not follow a later change.
 */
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
    // The language's CJK faces, bold ones first, take the glyphs the desktop's family lacks, ahead of
    // whatever face the desktop would take them from.
    QFont f = withCjkFaces(QGuiApplication::font(), L10n::shared().effective());
    if (monospace) {
        QStringList families = f.families();
        families.prepend(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        f.setFamilies(families);
        f.setStyleHint(QFont::Monospace);
    }
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

namespace {

QFont scaled(QFont font, qreal scale) {
    // A font set in points reports a pixel size of -1, so it is scaled in points.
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
    // Rounded up to stay within the scale: 13 px at 0.8 gives 10.4, so 12 and 11 are tried.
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
    // This size is not measured, so the text may still be wider than `width`.
    return scaled(font, minimumScale);
}

}  // namespace AppFont
