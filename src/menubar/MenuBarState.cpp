/*
 * Holds what the label and the tray currently show and works out from each report whether any of
 * it has to change. update() reads the stored selection, lets the formatter build the texts, items
 * and tiles, compares them with the fields and only then assigns, renders and signals. The setters
 * for style, metrics and mode write to the selection first and then run update(), which reads the
 * choice back from there. Changes to single fields go through assign(), which ties each field to
 * its signal.
 */
#include "menubar/MenuBarState.h"

#include "engine/HealthReport.h"
#include "localization/ByteText.h"
#include "menubar/MenuBarImageRenderer.h"
#include "menubar/MenuBarMetricFormatter.h"
#include "menubar/MenuBarMetricsSelection.h"

#include <cmath>

// The first read, activeMetrics(), may migrate the older setting, so currentMode() afterwards
// already works from the migrated list.
MenuBarState::MenuBarState(MenuBarMetricsSelection& selection, QObject* parent)
    : QObject(parent),
      selection_(selection),
      activeMetrics_(selection.activeMetrics()),
      activeStyle_(selection.activeStyle()),
      mode_(selection.currentMode()) {}

MenuBarState::MenuBarState(QObject* parent) : MenuBarState(MenuBarMetricsSelection::shared(), parent) {}

// Stores the value before it emits, so a slot that calls the getter sees the new one. The result
// tells the caller whether `changed` is due.
template <typename T>
bool MenuBarState::assign(T& field, const T& value, void (MenuBarState::*signal)()) {
    if (field == value) return false;
    field = value;
    emit(this->*signal)();
    return true;
}

MenuBarValues MenuBarState::values(const HealthReport& report) {
    MenuBarValues v;
    v.cpuPercent = report.cpu.percent;
    v.memUsedPercent = report.mem.usedPercent;
    v.downloadBytesPerSec = report.net.downloadBytesPerSec;
    v.uploadBytesPerSec = report.net.uploadBytesPerSec;
    // Without a battery in the report both battery fields keep their defaults, and the formatter
    // takes a missing charge as its cue to leave the battery out or show the CPU instead.
    if (report.battery) {
        v.batteryPercent = report.battery->chargePercent;
        // Only the charging state counts; any other state of a present battery reads as not
        // charging.
        v.isCharging = report.battery->state == ChargingState::charging;
    }
    v.healthScore = report.total;
    v.diskReadBytesPerSec = report.disk.ioRate.readBytesPerSec;
    v.diskWriteBytesPerSec = report.disk.ioRate.writeBytesPerSec;
    return v;
}

QString MenuBarState::cpuTextOf(double cpuPercent) {
    if (!std::isfinite(cpuPercent)) return QStringLiteral("--%");
    return localization::fixedText(cpuPercent, 0) + u'%';
}

void MenuBarState::showPending() {
    // The label's symbol alone rather than a made-up value: a square fits what it holds to its size,
    // so any stand-in for a value would be drawn as large as one.
    const std::vector<MenuBarTrayTile> tiles{{MenuBarRenderItem::single(iconName_, QString()), std::nullopt, false}};
    bool any = assign(labelText_, QStringLiteral("Vantorix"), &MenuBarState::labelTextChanged);
    // The assignment stands on the left of || on purpose: the other way round, a changed label
    // text would short-circuit it and the tiles would not be set.
    any = assign(trayTiles_, tiles, &MenuBarState::trayTilesChanged) || any;
    if (any) emit changed();
}

void MenuBarState::update(const HealthReport& report) {
    const std::vector<MenuBarMetric> metrics = selection_.activeMetrics();
    const MenuBarStyle style = selection_.activeStyle();
    // Derived from the list just read, not from a second read through currentMode(), so mode and
    // metrics can't disagree within one pass.
    const MenuBarDisplayMode mode = MenuBarDisplayModes::from(metrics);
    const MenuBarValues v = values(report);
    const MenuBarLabel label = MenuBarMetricFormatter::formatMulti(metrics, v);
    const QString cpuText = cpuTextOf(report.cpu.percent);
    const std::vector<MenuBarRenderItem> items = MenuBarMetricFormatter::formatItems(style, metrics, v);
    const std::vector<MenuBarTrayTile> trayTiles = MenuBarMetricFormatter::formatTrayTiles(style, metrics, v);

    // A null image counts as a change. The first update therefore draws even when all other fields
    // happen to match, and an empty result from the renderer is tried again on the next report.
    const bool unchanged = activeMetrics_ == metrics && activeStyle_ == style && renderItems_ == items &&
                           iconName_ == label.icon && labelText_ == label.text && cpuText_ == cpuText &&
                           mode_ == mode && trayTiles_ == trayTiles && !menuBarImage_.isNull();
    if (unchanged) return;

    // Each assignment compares again and signals only its own change. A slot on one of the early
    // signals may still see old values in the later fields; `changed` comes once all of them are
    // set.
    assign(activeMetrics_, metrics, &MenuBarState::activeMetricsChanged);
    assign(activeStyle_, style, &MenuBarState::activeStyleChanged);
    assign(mode_, mode, &MenuBarState::modeChanged);
    assign(iconName_, label.icon, &MenuBarState::iconNameChanged);
    assign(labelText_, label.text, &MenuBarState::labelTextChanged);
    assign(cpuText_, cpuText, &MenuBarState::cpuTextChanged);
    assign(renderItems_, items, &MenuBarState::renderItemsChanged);
    assign(trayTiles_, trayTiles, &MenuBarState::trayTilesChanged);
    // Drawn on every pass that changed something; announced only when the picture differs.
    const QImage image = MenuBarImageRenderer::render(items);
    // The pixel ratio is compared separately because it alone alters the drawn size: the same 44
    // pixels are 44 units high at ratio 1 and 22 at ratio 2.
    if (image != menuBarImage_ || image.devicePixelRatio() != menuBarImage_.devicePixelRatio()) {
        menuBarImage_ = image;
        emit menuBarImageChanged();
    }
    emit changed();
}

void MenuBarState::setStyle(MenuBarStyle style, const HealthReport& report) {
    // Stored first, because update() takes the style from the selection and would otherwise put
    // the old one back.
    selection_.setActiveStyle(style);
    if (assign(activeStyle_, style, &MenuBarState::activeStyleChanged)) emit changed();
    update(report);
}

void MenuBarState::assignActiveMetrics(const std::vector<MenuBarMetric>& metrics) {
    if (assign(activeMetrics_, metrics, &MenuBarState::activeMetricsChanged)) emit changed();
}

void MenuBarState::toggleMetric(MenuBarMetric metric, const HealthReport& report) {
    // toggle() returns the list as stored, so trying to remove the last metric leaves the field
    // unchanged and sends no signal here.
    assignActiveMetrics(selection_.toggle(metric));
    update(report);
}

void MenuBarState::setMetrics(const std::vector<MenuBarMetric>& metrics, const HealthReport& report) {
    selection_.setActiveMetrics(metrics);
    // Read back instead of using the argument: the stored list is normalised, and an empty one has
    // become cpu.
    assignActiveMetrics(selection_.activeMetrics());
    update(report);
}

void MenuBarState::setMode(MenuBarDisplayMode mode, const HealthReport& report) {
    // The mode itself is not stored; it is turned into its metrics, and update() derives mode_
    // from those.
    setMetrics(MenuBarDisplayModes::metrics(mode), report);
}

// The text written here no longer equals the formatter's, which is what makes the next update()
// see a difference and replace it.
void MenuBarState::setLabelText(const QString& text) {
    if (assign(labelText_, text, &MenuBarState::labelTextChanged)) emit changed();
}

void MenuBarState::setCpuText(const QString& text) {
    if (assign(cpuText_, text, &MenuBarState::cpuTextChanged)) emit changed();
}
