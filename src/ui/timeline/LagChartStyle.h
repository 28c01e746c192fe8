#pragma once
// The colours the lag timeline's chart shares with its legend and event cards, so that a marker, its
// card and its swatch always agree; and the few system colours the window uses besides the palette.

#include "lag/LagEvent.h"
#include "ui_style/DynamicColor.h"

namespace LagChartStyle {

// Teal blue in light appearance, pure cyan in dark.
const DynamicColor& cpuLine();
// Yellow at 0.25 opacity and red at 0.35.
const DynamicColor& warningBand();
const DynamicColor& criticalBand();
// Slowdowns orange, memory-tight events lavender.
const DynamicColor& color(LagEventCategory category);

}  // namespace LagChartStyle

namespace SystemColors {

const DynamicColor& orange();
const DynamicColor& green();
const DynamicColor& purple();

}  // namespace SystemColors
