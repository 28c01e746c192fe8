/*
 * Keeps the chosen metrics and style in the defaults store and turns them to and from their stored
 * text. Public calls take the mutex and then use the private UnderLock helpers, which expect it to
 * be held and do not lock again. Metrics are normalised both on saving and on loading, so a stored
 * list with repeats or in another order still reads back in canonical form. Loading tries the
 * current key, then the older single mode, then falls back to cpu.
 */
#include "menubar/MenuBarMetricsSelection.h"

#include "platform/DefaultsStore.h"

#include <QStringList>
#include <algorithm>

MenuBarMetricsSelection::MenuBarMetricsSelection(platform::DefaultsStore& defaults) : defaults_(defaults) {}

MenuBarMetricsSelection& MenuBarMetricsSelection::shared() {
    // A function-local static is initialised once even if several threads arrive together, and is
    // built on the first call.
    static MenuBarMetricsSelection selection(platform::DefaultsStore::standard());
    return selection;
}

std::vector<MenuBarMetric> MenuBarMetricsSelection::activeMetrics() const {
    std::lock_guard guard(lock_);
    return loadUnderLock();
}

void MenuBarMetricsSelection::setActiveMetrics(const std::vector<MenuBarMetric>& metrics) {
    std::lock_guard guard(lock_);
    saveUnderLock(metrics);
}

MenuBarStyle MenuBarMetricsSelection::activeStyle() const {
    std::lock_guard guard(lock_);
    return loadStyleUnderLock();
}

void MenuBarMetricsSelection::setActiveStyle(MenuBarStyle style) {
    std::lock_guard guard(lock_);
    saveStyleUnderLock(style);
}

std::vector<MenuBarMetric> MenuBarMetricsSelection::toggle(MenuBarMetric metric) {
    // One lock covers the read, the change and the write, so two toggles at the same moment can't
    // overwrite each other's result. The public getters must not be called from here: they would
    // lock the same non-recursive mutex again.
    std::lock_guard guard(lock_);
    std::vector<MenuBarMetric> metrics = loadUnderLock();
    if (std::find(metrics.begin(), metrics.end(), metric) != metrics.end()) {
        // The label always shows something: the last metric stays.
        if (metrics.size() > 1) std::erase(metrics, metric);
    } else {
        // Appending is enough, as saveUnderLock puts the list into canonical order.
        metrics.push_back(metric);
    }
    saveUnderLock(metrics);
    return loadUnderLock();
}

bool MenuBarMetricsSelection::contains(MenuBarMetric metric) const {
    std::lock_guard guard(lock_);
    const auto metrics = loadUnderLock();
    return std::find(metrics.begin(), metrics.end(), metric) != metrics.end();
}

MenuBarDisplayMode MenuBarMetricsSelection::currentMode() const {
    // Takes no lock itself, because activeMetrics() already does.
    return MenuBarDisplayModes::from(activeMetrics());
}

void MenuBarMetricsSelection::setCurrentMode(MenuBarDisplayMode mode) {
    setActiveMetrics(MenuBarDisplayModes::metrics(mode));
}

std::vector<MenuBarMetric> MenuBarMetricsSelection::normalize(const std::vector<MenuBarMetric>& metrics) {
    std::vector<MenuBarMetric> result;
    for (const MenuBarMetric metric : allMenuBarMetrics)
        if (std::find(metrics.begin(), metrics.end(), metric) != metrics.end()) result.push_back(metric);
    return result;
}

std::optional<QString> MenuBarMetricsSelection::textUnderLock(const QString& key) const {
    // A plain string wins; the list form is tried only when there is none.
    if (auto text = defaults_.string(key)) return text;
    // The list QSettings makes of an unquoted "cpu,network" names the same metrics.
    if (auto list = defaults_.stringList(key)) return list->join(u',');
    return std::nullopt;
}

std::vector<MenuBarMetric> MenuBarMetricsSelection::loadUnderLock() const {
    // An empty stored text counts as no choice at all and goes on to the older key.
    if (const auto stored = textUnderLock(storageKey); stored && !stored->isEmpty()) {
        std::vector<MenuBarMetric> metrics;
        // Names that fromRawMenuBarMetric doesn't know are skipped, so one unknown entry doesn't
        // lose the rest of the list.
        for (const QString& piece : stored->split(u',', Qt::SkipEmptyParts))
            if (const auto metric = fromRawMenuBarMetric(piece)) metrics.push_back(*metric);
        metrics = normalize(metrics);
        // A list with no known name in it is treated like a missing one.
        if (!metrics.empty()) return metrics;
    }
    if (const auto legacy = defaults_.string(legacyKey)) {
        if (const auto mode = fromRawMenuBarDisplayMode(*legacy)) {
            const auto metrics = MenuBarDisplayModes::metrics(*mode);
            // Stores the migrated list under the new key, so later loads return from the first
            // branch. The older key is left in place.
            saveUnderLock(metrics);
            return metrics;
        }
    }
    // The default is only returned, not stored.
    return {MenuBarMetric::cpu};
}

// Const because loadUnderLock, itself const, calls it to migrate; what changes is the store, not
// this object.
void MenuBarMetricsSelection::saveUnderLock(const std::vector<MenuBarMetric>& metrics) const {
    std::vector<MenuBarMetric> normalized = normalize(metrics);
    // Keeps an empty list out of the store, which setActiveMetrics relies on when it is given one.
    if (normalized.empty()) normalized = {MenuBarMetric::cpu};
    QStringList raw;
    for (const MenuBarMetric metric : normalized) raw << rawValue(metric);
    defaults_.setValue(storageKey, raw.join(u','));
}

// A missing or unknown style gives the default, and the store is left as it is.
MenuBarStyle MenuBarMetricsSelection::loadStyleUnderLock() const {
    if (const auto stored = defaults_.string(styleKey))
        if (const auto style = fromRawMenuBarStyle(*stored)) return *style;
    return defaultMenuBarStyle;
}

void MenuBarMetricsSelection::saveStyleUnderLock(MenuBarStyle style) const {
    defaults_.setValue(styleKey, rawValue(style));
}
