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

// The tray's squares in the given style, one value of at most four characters each ("37%", "1.2M",
// "87"): stacked, each metric's value under a mark that names it ("C", "M", "♥", the busier
// direction of a rate: "↓", "↑", "R", "W"; the battery's symbol); minimal, the values alone in
// the metrics' colours, the battery first under its symbol; inline, the one-line label's symbol
// and then the values on one line, in the metrics' colours.
std::vector<MenuBarTrayTile> formatTrayTiles(MenuBarStyle style, const std::vector<MenuBarMetric>& metrics,
                                             const MenuBarValues& values);

// A rate in bytes per second in at most four characters, 1024-based: "0K" below 1 K/s (also
// negative or not a number), "1.5K" … "9.9K", "10K" … "999K", then "1.0M", "12M", "1.0G" ….
QString trayRate(double bytesPerSec);

inline QString formatCompactRate(double bytesPerSec) { return MenuBarDisplayModes::formatCompactRate(bytesPerSec); }

}  // namespace MenuBarMetricFormatter
