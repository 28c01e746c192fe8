#pragma once
// The top band of the main window: the product's name, the health score with its grade, the
// verdict with the thermal badge, one sentence of advice, and the header controls on the right.
// setReport() updates the texts in place.

#include "engine/HealthReport.h"
#include "menubar/MenuBarMetric.h"
#include "metrics/MetricLevel.h"
#include "ui/common/Accessibility.h"
#include "ui_style/DynamicColor.h"

#include <QIcon>
#include <QWidget>
#include <vector>

class AboutButton;
class QLabel;
class ActionGroup;
class LanguageController;
class LanguagePickerButton;
class MenuBarModeButton;
class MenuBarState;
class TextLabel;

namespace DashboardHeaderModel {

// The header's texts for one report in the language in effect.
struct Content {
    QString score;
    MetricLevel scoreLevel = MetricLevel::normal;
    QString grade;
    QString conclusion;
    QString advice;
    QString details;  // the score's and the advice's tooltip
    bool thermalShown = true;
    QString thermalTitle;
    QString thermalAdvice;
    bool thermalElevated = false;
};

Content content(const HealthReport& report, const std::vector<AppNetUsage>& netApps);

struct ThermalBadgeStyle {
    QString symbol;
    DynamicColor symbolColor;
    DynamicColor titleColor;
    DynamicColor background;
};

ThermalBadgeStyle thermalBadgeStyle(bool elevated);

}  // namespace DashboardHeaderModel

// The small rounded badge of the machine's thermal state; read as its title, its advice the description.
class ThermalBadge : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    explicit ThermalBadge(QWidget* parent = nullptr);

    void setState(const QString& title, const QString& advice, bool elevated);
    const QString& title() const { return title_; }
    bool elevated() const { return elevated_; }
    QString accessibleText() const override { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool elevated_ = false;
};

class DashboardHeader : public QWidget {
    Q_OBJECT

public:
    DashboardHeader(const MenuBarState& menuBarState, LanguageController& language, QWidget* parent = nullptr);

    void setReport(const HealthReport& report, const std::vector<AppNetUsage>& netApps);
    // The brand row's icon; a null icon leaves the name alone at the row's start.
    void setAppIcon(const QIcon& icon);

    const DashboardHeaderModel::Content& content() const { return content_; }
    TextLabel* scoreLabel() const { return score_; }
    TextLabel* gradeLabel() const { return grade_; }
    QWidget* scoreColumn() const { return scoreColumn_; }
    TextLabel* conclusionLabel() const { return conclusion_; }
    TextLabel* adviceLabel() const { return advice_; }
    ThermalBadge* thermalBadge() const { return badge_; }
    QLabel* brandIcon() const { return brandIcon_; }
    MenuBarModeButton* modeButton() const { return mode_; }
    LanguagePickerButton* languagePicker() const { return language_; }
    AboutButton* aboutButton() const { return about_; }
    ActionGroup* actionGroup() const { return actions_; }

    static constexpr int scoreColumnMinWidth = 64;
    static constexpr int brandLeadingPadding = 56;

signals:
    void metricToggleRequested(MenuBarMetric metric);
    void styleRequested(MenuBarStyle style);
    void exportRequested();
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DashboardHeaderModel::Content content_;
    QLabel* brandIcon_;
    TextLabel* score_;
    TextLabel* grade_;
    QWidget* scoreColumn_;
    TextLabel* conclusion_;
    ThermalBadge* badge_;
    TextLabel* advice_;
    MenuBarModeButton* mode_;
    LanguagePickerButton* language_;
    AboutButton* about_;
    ActionGroup* actions_;
};
