#pragma once
// The named colours of the windows and panels, each following the light or dark appearance, and the
// mapping from metric levels and health scores to colours.

#include "metrics/MetricLevel.h"
#include "ui_style/DynamicColor.h"

#include <cstdint>

namespace DashPalette {

const DynamicColor& window();
const DynamicColor& header();
const DynamicColor& card();
const DynamicColor& cardStroke();
const DynamicColor& rowAlt();
const DynamicColor& rowHover();
const DynamicColor& primaryText();
const DynamicColor& secondaryText();
const DynamicColor& tertiaryText();
const DynamicColor& divider();
const DynamicColor& controlBg();
const DynamicColor& track();
const DynamicColor& accent();
const DynamicColor& warning();
const DynamicColor& critical();

// Text colour of a level: normal → primaryText, warning → warning, critical → critical.
const DynamicColor& text(MetricLevel level);
// Fill colour of a level: normal → accent, warning → warning, critical → critical.
const DynamicColor& fill(MetricLevel level);

// >= 75 normal, 60...74 warning, below 60 critical; for any integer.
MetricLevel level(int64_t forScore);

}  // namespace DashPalette
