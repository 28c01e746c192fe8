#pragma once
// The texts of the menu-bar label from one report's values and the user's selection: the one-line
// label (icon and text) and the items the image renderer draws in the chosen style. Pure functions.

#include "menubar/MenuBarMetric.h"

#include <vector>

namespace MenuBarMetricFormatter {

// The selected metrics of `metrics` in canonical order, each once.
std::vector<MenuBarMetric> ordered(const std::vector<MenuBarMetric>& metrics);

// The one-line label: a lone metric as its mode shows it, cpu with memory as "C:… M:…", any other
// selection as one part per metric joined by two spaces.
MenuBarLabel formatMulti(const std::vector<MenuBarMetric>& metrics, const MenuBarValues& values);

// The items drawn side by side into the label image, in the given style.
std::vector<MenuBarRenderItem> formatItems(MenuBarStyle style, const std::vector<MenuBarMetric>& metrics,
                                           const MenuBarValues& values);

// The item the square tray picture shows: the first selected metric's short value (the minimal
// style's text; network and disk as their two stacked lines), with a symbol only for the battery.
MenuBarRenderItem formatTrayItem(const std::vector<MenuBarMetric>& metrics, const MenuBarValues& values);

inline QString formatCompactRate(double bytesPerSec) { return MenuBarDisplayModes::formatCompactRate(bytesPerSec); }

}  // namespace MenuBarMetricFormatter
