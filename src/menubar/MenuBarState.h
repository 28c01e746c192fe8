#pragma once
// What the menu-bar label shows, from each report and the stored selection: the metrics and style,
// the older mode derived from them, the one-line icon and text, the drawn items with their image,
// and the tray's squares. Each field has its own change signal, sent only when its value changed;
// `changed` follows once per call that changed anything. Main thread only.

#include "menubar/MenuBarMetric.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

struct HealthReport;
class MenuBarMetricsSelection;

class MenuBarState : public QObject {
    Q_OBJECT

public:
    // Reads the stored selection (migrating the older mode if need be); renders nothing yet.
    // `selection` must outlive the state.
    explicit MenuBarState(MenuBarMetricsSelection& selection, QObject* parent = nullptr);
    // Over the shared selection.
    explicit MenuBarState(QObject* parent = nullptr);

    const QString& cpuText() const { return cpuText_; }
    const std::vector<MenuBarMetric>& activeMetrics() const { return activeMetrics_; }
    MenuBarStyle activeStyle() const { return activeStyle_; }
    const std::vector<MenuBarRenderItem>& renderItems() const { return renderItems_; }
    // Null until the first update, and whenever the renderer drew nothing.
    const QImage& menuBarImage() const { return menuBarImage_; }
    MenuBarDisplayMode mode() const { return mode_; }
    const QString& iconName() const { return iconName_; }
    // The whole label on one line; also the tray's tooltip.
    const QString& labelText() const { return labelText_; }
    // The tray's squares in the chosen style, one short value each.
    const std::vector<MenuBarTrayTile>& trayTiles() const { return trayTiles_; }

    // Recomputes everything from the report and the stored selection; assigns, renders and signals
    // only when something differs from what is shown.
    void update(const HealthReport& report);
    // Before the first report: one square with the label's symbol; the tooltip names the app.
    void showPending();

    void setStyle(MenuBarStyle style, const HealthReport& report);
    // Adds or removes the metric (never the last one), stores the list, then updates.
    void toggleMetric(MenuBarMetric metric, const HealthReport& report);
    void setMetrics(const std::vector<MenuBarMetric>& metrics, const HealthReport& report);
    void setMode(MenuBarDisplayMode mode, const HealthReport& report);

    // Direct writes of the texts (the throttled CPU-only label). Nothing is recomputed and the image
    // stays; the next update writes the formatter's texts back.
    void setLabelText(const QString& text);
    void setCpuText(const QString& text);

    // The report's values that the label shows.
    static MenuBarValues values(const HealthReport& report);
    // The report's CPU percent as "%.0f%%", not limited to 0...100; "--%" when it is not finite.
    static QString cpuTextOf(double cpuPercent);

signals:
    void cpuTextChanged();
    void activeMetricsChanged();
    void activeStyleChanged();
    void renderItemsChanged();
    void menuBarImageChanged();
    void modeChanged();
    void iconNameChanged();
    void labelTextChanged();
    void trayTilesChanged();
    void changed();

private:
    template <typename T>
    bool assign(T& field, const T& value, void (MenuBarState::*signal)());
    void assignActiveMetrics(const std::vector<MenuBarMetric>& metrics);

    MenuBarMetricsSelection& selection_;
    QString cpuText_ = QStringLiteral("0%");
    std::vector<MenuBarMetric> activeMetrics_;
    MenuBarStyle activeStyle_;
    std::vector<MenuBarRenderItem> renderItems_;
    QImage menuBarImage_;
    MenuBarDisplayMode mode_;
    QString iconName_ = QStringLiteral("waveform.path.ecg");
    QString labelText_ = QStringLiteral("0%");
    std::vector<MenuBarTrayTile> trayTiles_{{MenuBarRenderItem::single(std::nullopt, QStringLiteral("0%")), {}, false}};
};
