/*
 * Keeps each colour as a light and dark pair in a function-local static, built at its first use
 * and returned by reference, so that callers share one object for the life of the program.
 */
#include "ui/timeline/LagChartStyle.h"

#include "ui_style/DashPalette.h"

namespace {

// Components and opacity run from 0 to 1.
QColor rgb(qreal r, qreal g, qreal b, qreal a = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}


}  // namespace

namespace LagChartStyle {

const DynamicColor& cpuLine() {
    static const DynamicColor color(rgb(0, 0.55, 0.75), rgb(0, 1, 1));
    return color;
}

const DynamicColor& warningBand() {
    static const DynamicColor color(rgb(1.0, 0.8, 0.0, 0.25), rgb(1.0, 0.84, 0.04, 0.25));
    return color;
}

const DynamicColor& criticalBand() {
    static const DynamicColor color(rgb(1.0, 0.23, 0.19, 0.35), rgb(1.0, 0.27, 0.23, 0.35));
    return color;
}

// Anything that is not a slowdown gets the lavender, including a category added later.
const DynamicColor& color(LagEventCategory category) {
    static const DynamicColor memoryTight(rgb(0.75, 0.55, 1.0), rgb(0.75, 0.55, 1.0));
    return category == LagEventCategory::slowdown ? SystemColors::orange() : memoryTight;
}

}  // namespace LagChartStyle

namespace SystemColors {

// Borrowed from the palette, so slowdown markers follow a change of its warning colour.
const DynamicColor& orange() {
    return DashPalette::warning();
}

const DynamicColor& green() {
    static const DynamicColor color(rgb(0.2, 0.78, 0.35), rgb(0.19, 0.82, 0.35));
    return color;
}

const DynamicColor& purple() {
    static const DynamicColor color(rgb(0.69, 0.32, 0.87), rgb(0.75, 0.35, 0.95));
    return color;
}

}  // namespace SystemColors
