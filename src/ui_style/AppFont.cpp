#include "ui_style/AppFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace AppFont {

QFont font(int pixelSize, QFont::Weight weight, bool monospace) {
    QFont f = QGuiApplication::font();
    QStringList families = f.families();
    if (families.isEmpty()) families << f.family();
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

}  // namespace AppFont
