#pragma once
// The dashboard's battery card: the charge with its bar, the charging state, the battery's condition
// and cycles, the first accessory battery and the app that drains the battery most.

#include "metrics/BatteryMetrics.h"
#include "metrics/MetricLevel.h"
#include "processes/EnergyImpact.h"
#include "ui/dashboard/CardBlocks.h"
#include "ui_style/DashPalette.h"

#include <QString>
#include <optional>
#include <vector>

struct BatteryCardModel {
    MetricLevel level = MetricLevel::normal;
    QString charge;             // "35%"
    double fraction = 0;
    QString state;
    QString health;             // condition and cycles
    DynamicColor healthColor = DashPalette::secondaryText();
    std::optional<QString> accessory;  // the first accessory battery
    std::optional<CardDetail> drain;
    QString help;

    bool operator==(const BatteryCardModel&) const = default;
};

namespace BatteryCard {

struct Inputs {
    BatteryStatus status;
    EnergyChoice energy;
    std::optional<std::vector<AppEnergyUse>> measured;
    std::vector<EnergyConsumer> estimated;
    std::vector<PeripheralBatteryItem> peripherals;
};

MetricLevel level(const BatteryStatus& status);
const DynamicColor& healthLevelColor(BatteryHealthLevel level);
std::optional<CardDetail> drainDetail(const BatteryStatus& status, const EnergyChoice& energy);
QString help(const Inputs& inputs);
BatteryCardModel model(const Inputs& inputs);

}  // namespace BatteryCard

class BatteryCardView : public CardFrame {
    Q_OBJECT

public:
    explicit BatteryCardView(QWidget* parent = nullptr);

    void display(const BatteryCard::Inputs& inputs);
    const BatteryCardModel& model() const { return model_; }

private:
    BatteryCardModel model_;
    CardHeading* heading_;
    class UsageBar* bar_;
    TextLabel* state_;
    TextLabel* health_;
    TextLabel* accessory_;
    CardDetailView* detail_;
};
