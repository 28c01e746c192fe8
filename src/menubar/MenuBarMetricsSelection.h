#pragma once
// The user's choice of label metrics and style, kept in the user defaults and read afresh on every
// access (no copy in memory). Migrates the older single-choice mode on the first read that finds no
// usable metric list. Safe from any thread: one mutex around every defaults access.

#include "menubar/MenuBarMetric.h"

#include <QString>
#include <mutex>
#include <vector>

namespace platform {
class DefaultsStore;
}

class MenuBarMetricsSelection {
public:
    static inline const QString storageKey = QStringLiteral("zq_vantorix_menubar_items");
    static inline const QString styleKey = QStringLiteral("zq_vantorix_menubar_style");
    static inline const QString legacyKey = MenuBarDisplayModes::userDefaultsKey;

    // `defaults` must outlive the selection.
    explicit MenuBarMetricsSelection(platform::DefaultsStore& defaults);
    MenuBarMetricsSelection(const MenuBarMetricsSelection&) = delete;
    MenuBarMetricsSelection& operator=(const MenuBarMetricsSelection&) = delete;

    // Over the standard user defaults; created on first use.
    static MenuBarMetricsSelection& shared();

    // Never empty; canonical order without repeats.
    std::vector<MenuBarMetric> activeMetrics() const;
    // Normalised before it is stored; an empty list is stored as cpu.
    void setActiveMetrics(const std::vector<MenuBarMetric>& metrics);

    MenuBarStyle activeStyle() const;
    void setActiveStyle(MenuBarStyle style);

    // Adds the metric, or removes it unless it is the only one; stores the list and returns it as
    // read back.
    std::vector<MenuBarMetric> toggle(MenuBarMetric metric);
    bool contains(MenuBarMetric metric) const;

    // The older mode derived from the stored metrics, and setting the metrics of a mode.
    MenuBarDisplayMode currentMode() const;
    void setCurrentMode(MenuBarDisplayMode mode);

    // Canonical order, each metric once; empty for an empty list.
    static std::vector<MenuBarMetric> normalize(const std::vector<MenuBarMetric>& metrics);

private:
    std::vector<MenuBarMetric> loadUnderLock() const;
    void saveUnderLock(const std::vector<MenuBarMetric>& metrics) const;
    MenuBarStyle loadStyleUnderLock() const;
    void saveStyleUnderLock(MenuBarStyle style) const;
    // A string value; an INI file read back may hand a comma-separated text over as a list.
    std::optional<QString> textUnderLock(const QString& key) const;

    platform::DefaultsStore& defaults_;
    mutable std::mutex lock_;
};
