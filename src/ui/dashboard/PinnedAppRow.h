#pragma once
// The row of one pinned app above the process rows: tinted with the accent colour and marked by a
// pin and a thin accent bar; the family's process count or "not running" beside the name; "–" in
// every value column while not running; unpinning instead of pinning.

#include "ui/dashboard/ProcessRow.h"

class PinnedAppRow : public ProcessRowBase {
    Q_OBJECT

public:
    explicit PinnedAppRow(QWidget* parent = nullptr);

    void setContent(const ZQWatchedAppInfo& app, ProcessSortKey sort);
    const ZQWatchedAppInfo& app() const { return app_; }
    TextLabel* nameLabel() const { return name_; }
    TextLabel* stateLabel() const { return state_; }

    QColor backgroundColor() const override;

    static constexpr qreal tintOpacity = 0.045;

signals:
    void activateRequested(const ZQWatchedAppInfo& app);
    void revealRequested(const ZQWatchedAppInfo& app);
    void unpinRequested(const QString& query);
    void contextMenuRequested(const ZQWatchedAppInfo& app, const QPoint& globalPos);

protected:
    bool canActivate() const override { return app_.isRunning; }
    void activate() override { emit activateRequested(app_); }
    void requestContextMenu(const QPoint& globalPos) override { emit contextMenuRequested(app_, globalPos); }
    void paintEvent(QPaintEvent* event) override;

private:
    ZQWatchedAppInfo app_;
    TextLabel* name_;
    TextLabel* state_;
};
