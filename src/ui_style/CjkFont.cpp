#include "ui_style/CjkFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

QString preferCjkCapableFont() {
    static const QStringList candidates{
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Droid Sans Fallback"),
    };
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : candidates) {
        if (!installed.contains(family)) continue;
        QFont font = QGuiApplication::font();
        QStringList families = font.families();
        if (families.isEmpty()) families << font.family();
        if (!families.contains(family)) families << family;
        font.setFamilies(families);
        QGuiApplication::setFont(font);
        return family;
    }
    return {};
}
