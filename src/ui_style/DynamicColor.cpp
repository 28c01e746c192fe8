#include "ui_style/DynamicColor.h"

#include <QGuiApplication>
#include <QPalette>

Appearance currentAppearance() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return Appearance::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}
