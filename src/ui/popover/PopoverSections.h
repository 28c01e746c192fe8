#pragma once
// The popover's health block and metric column, each updated in place from one report.

#include "ui/common/Accessibility.h"
#include "ui/popover/PopoverModel.h"

#include <QWidget>
#include <vector>

class TextLabel;
class UsageBar;
class QHBoxLayout;
class QVBoxLayout;

namespace popover_detail {

// The level dot, verdict and advice, and the score with its caption. To assistive technology it is
// one text, the verdict and the score first.
class StatusBlockView : public QWidget, public Accessibility::AccessibleText {
    Q_OBJECT

public:
    explicit StatusBlockView(QWidget* parent = nullptr);
    void display(const PopoverModel::StatusBlock& block);
    QString accessibleText() const override;

private:
    class LevelDot* dot_;
    TextLabel* verdict_;
    TextLabel* advice_;
    QWidget* scoreColumn_;
    TextLabel* score_;
};

// A title in the shared title column, a bar and a value in the level's colour; the row's tooltip.
class BarRowView : public QWidget {
    Q_OBJECT

public:
    BarRowView(int topGap, QWidget* parent = nullptr);
    void display(const PopoverModel::BarLine& line, int titleWidth);
    const UsageBar* bar() const { return bar_; }
    QString valueText() const;

private:
    TextLabel* title_;
    UsageBar* bar_;
    TextLabel* value_;
};

// A secondary line, indented under the titles and pulled up towards the line above.
class SubRowView : public QWidget {
    Q_OBJECT

public:
    explicit SubRowView(QWidget* parent = nullptr);
    void display(const PopoverModel::SubLine& line, int titleWidth);
    QString shownValue() const;

private:
    QWidget* indent_;
    TextLabel* title_;
    TextLabel* value_;
};

class MetricRowsView : public QWidget {
    Q_OBJECT

public:
    explicit MetricRowsView(QWidget* parent = nullptr);
    void display(const PopoverModel::MetricLines& lines);

    // Rows for tests: the bar rows in order (CPU, memory, disk, battery), the sub rows, the thermal line.
    BarRowView* barRow(int index) const;
    SubRowView* networkAppRow() const { return networkApp_; }
    SubRowView* drainRow() const { return drain_; }
    const std::vector<SubRowView*>& accessoryRows() const { return accessories_; }
    QWidget* thermalRow() const { return thermal_; }
    int titleWidth() const { return titleWidth_; }

    // The title column is this wide, or as wide as the widest title where a language needs more.
    static constexpr int minimumTitleWidth = 44;

private:
    QVBoxLayout* layout_;
    BarRowView* cpu_;
    BarRowView* memory_;
    BarRowView* disk_;
    QWidget* network_;
    TextLabel* networkTitle_;
    TextLabel* networkValue_;
    SubRowView* networkApp_;
    BarRowView* battery_;
    SubRowView* drain_;
    QWidget* thermal_;
    TextLabel* thermalTitle_;
    TextLabel* thermalAdvice_;
    std::vector<SubRowView*> accessories_;
    int titleWidth_ = minimumTitleWidth;
};

}  // namespace popover_detail
