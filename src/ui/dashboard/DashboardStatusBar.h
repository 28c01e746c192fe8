#pragma once
// The bottom strip of the main window: the outcome of the user's last action with its icon, the
// two links to the last exported report, and the sampling time of the report on screen.

#include "engine/HealthReport.h"
#include "localization/LocalizedText.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class SymbolView;
class TextLabel;
class QAbstractButton;

// What the status line tells: the view model's status message, its success flag and the file
// its newest export wrote (none before an export and after a failed one).
struct DashboardStatus {
    LocalizedText message = LocalizedText::key(QStringLiteral("系统状态正常 · 实时监控已就绪"));
    bool success = true;
    std::optional<QString> reportPath;

    bool operator==(const DashboardStatus&) const = default;
};

// How the links reach the desktop. Each returns whether the desktop took the request.
struct ReportFileActions {
    std::function<bool(const QString& path)> open;
    std::function<bool(const QString& path)> reveal;

    // The default application for the file; the folder holding it in the file manager.
    static ReportFileActions desktop();
};

class DashboardStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit DashboardStatusBar(ReportFileActions actions = ReportFileActions::desktop(), QWidget* parent = nullptr);

    void setStatus(const DashboardStatus& status);
    // The report on screen: its sampling time, a dash while it is pending. Until the first report
    // the opening status, which says the machine is fine, gives way to the reading text.
    void setReport(const HealthReport& report);

    // What is shown now: the last status given, or the failure of a link since.
    const DashboardStatus& shownStatus() const { return shown_; }
    QString iconName() const;
    TextLabel* messageLabel() const { return message_; }
    TextLabel* timeLabel() const { return time_; }
    QAbstractButton* openLink() const { return openLink_; }
    QAbstractButton* revealLink() const { return revealLink_; }

    static constexpr int iconSize = 12;

signals:
    // A link the desktop refused; the bar already shows the failure.
    void linkFailed(const LocalizedText& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply();
    void runLink(const std::function<bool(const QString&)>& action, const QString& failureKey);

    ReportFileActions actions_;
    DashboardStatus given_;
    DashboardStatus shown_;
    bool pending_ = false;
    SymbolView* icon_;
    TextLabel* message_;
    QAbstractButton* openLink_;
    QAbstractButton* revealLink_;
    TextLabel* time_;
};
