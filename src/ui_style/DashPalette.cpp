/*
 * Holds the colour pairs and picks among them by metric level. Accessors hand out the light and
 * dark pair unresolved, so a caller can keep the reference and still follow an appearance change
 * by resolving it when it paints. A score goes through level() first, and the result then selects
 * a text or fill colour.
 */
#include "ui_style/DashPalette.h"

namespace DashPalette {
namespace {

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

// A grey of brightness w, not just white: white(0.0, 0.08) is black at 8 percent opacity.
QColor white(double w, double alpha) {
    return QColor::fromRgbF(float(w), float(w), float(w), float(alpha));
}

}  // namespace

// Function-local statics: created once on first use, thread-safe, immutable afterwards.
const DynamicColor& window() {
    static const DynamicColor c(rgb(0.945, 0.95, 0.96), rgb(0.075, 0.08, 0.09));
    return c;
}
const DynamicColor& header() {
    static const DynamicColor c(rgb(0.915, 0.92, 0.93), rgb(0.095, 0.10, 0.11));
    return c;
}
const DynamicColor& card() {
    // Opaque in light but a 4.5 percent white veil in dark, so there the result depends on what
    // was painted beneath.
    static const DynamicColor c(QColor(Qt::white), white(1.0, 0.045));
    return c;
}
const DynamicColor& cardStroke() {
    // The ink flips from black to white between the variants, since a faint black line would
    // vanish on a dark window.
    static const DynamicColor c(white(0.0, 0.08), white(1.0, 0.07));
    return c;
}
const DynamicColor& rowAlt() {
    static const DynamicColor c(white(0.0, 0.025), white(1.0, 0.025));
    return c;
}
const DynamicColor& rowHover() {
    static const DynamicColor c(white(0.0, 0.05), white(1.0, 0.07));
    return c;
}
const DynamicColor& primaryText() {
    // The three text colours are opaque greys in light and white at falling opacity in dark, so
    // dark text takes on some of its background.
    static const DynamicColor c(white(0.12, 1.0), white(1.0, 0.92));
    return c;
}
const DynamicColor& secondaryText() {
    static const DynamicColor c(white(0.42, 1.0), white(1.0, 0.55));
    return c;
}
const DynamicColor& tertiaryText() {
    static const DynamicColor c(white(0.6, 1.0), white(1.0, 0.38));
    return c;
}
const DynamicColor& divider() {
    static const DynamicColor c(white(0.0, 0.08), white(1.0, 0.06));
    return c;
}
const DynamicColor& controlBg() {
    static const DynamicColor c(white(0.0, 0.05), white(1.0, 0.05));
    return c;
}
const DynamicColor& track() {
    static const DynamicColor c(white(0.0, 0.08), white(1.0, 0.08));
    return c;
}
const DynamicColor& accent() {
    static const DynamicColor c(rgb(0.08, 0.48, 0.96), rgb(0.36, 0.62, 0.95));
    return c;
}
const DynamicColor& warning() {
    // The desktop's usual standard orange, a touch lighter on dark backgrounds.
    static const DynamicColor c(QColor(255, 149, 0), QColor(255, 159, 10));
    return c;
}
const DynamicColor& critical() {
    static const DynamicColor c(rgb(1.0, 0.36, 0.33), rgb(1.0, 0.36, 0.33));
    return c;
}

// Differs from fill() only at normal, where text stays neutral and a fill takes the accent.
const DynamicColor& text(MetricLevel level) {
    switch (level) {
    case MetricLevel::normal: return primaryText();
    case MetricLevel::warning: return warning();
    case MetricLevel::critical: return critical();
    }
    // Reached only by a value outside the enumerators, which is then treated as normal.
    return primaryText();
}

const DynamicColor& fill(MetricLevel level) {
    switch (level) {
    case MetricLevel::normal: return accent();
    case MetricLevel::warning: return warning();
    case MetricLevel::critical: return critical();
    }
    return accent();
}

// The higher bound must be tested first, as 80 would also pass the test for 60. Negative scores
// end as critical and those above 100 as normal.
MetricLevel level(int64_t forScore) {
    if (forScore >= 75) return MetricLevel::normal;
    if (forScore >= 60) return MetricLevel::warning;
    return MetricLevel::critical;
}

}  // namespace DashPalette
