#pragma once
// How much of a tray picture a person sees on a bar: the pixels of `picture`, drawn over `bar`,
// whose lightness differs from the bar's by at least 100 of 255.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdlib>

inline int standingOut(const QImage& picture, const QColor& bar) {
    QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(bar);
    QPainter(&shown).drawImage(0, 0, picture);
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) count += std::abs(shown.pixelColor(x, y).lightness() - bar.lightness()) >= 100;
    return count;
}
