/*
 * Turns one set of battery, energy and accessory readings into a BatteryCardModel of finished
 * texts, a level and a fraction, then copies that model into the card's widgets. The functions of
 * the BatteryCard namespace touch no widget: model() calls the others and collects their results.
 * The view's display() stores the model first and sets the heading, bar, lines and tooltip from
 * it, so the view's model() describes what the card shows. A missing health percentage, accessory
 * or drain entry leaves its line out, while a missing cycle count shows as a dash.
 */
#include "ui/dashboard/BatteryCard.h"

#include "localization/ByteText.h"
#include "localization/LocalizedText.h"
#include "ui/common/TextLabel.h"
#include "ui/common/UsageBar.h"
#include "ui/common/Widgets.h"
#include "ui_style/CardText.h"

#include <QVBoxLayout>
#include <cmath>

namespace BatteryCard {
namespace {

LocalizedArg number(int64_t value) {
    return LocalizedArg::string(QString::number(value));
}

// Half away from zero; a value that is not finite has no whole number to show.
std::optional<long> rounded(double value) {
    // The finite test is needed beside the size test: a NaN compares false with 1e15 and would get
    // through to lround, which has no defined result for it.
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return std::nullopt;
    return std::lround(value);
}

QString accessoryText(const PeripheralBatteryItem& item) {
    return item.name + QStringLiteral(": ") + QString::number(item.percent) + QLatin1Char('%');
}

QStringList ranking(const Inputs& in) {
    QStringList entries;
    EnergySource source;
    QString topName;
    // The measured list is used when it was chosen, is present and has entries; otherwise the
    // estimated one steps in. `source` is set from the list really used, not from
    // in.energy.source, so a measured choice with an empty list still gets the headline and note
    // for estimates.
    if (in.energy.source == EnergySource::measured && in.measured && !in.measured->empty()) {
        source = EnergySource::measured;
        topName = in.measured->front().name;
        for (const AppEnergyUse& app : *in.measured) {
            // An impact that is not finite counts as 0, so the app keeps its place in the list.
            entries << app.name + QLatin1Char(' ') + localization::fixedText(std::isfinite(app.impact) ? app.impact : 0, 0);
        }
    } else if (!in.estimated.empty()) {
        source = EnergySource::estimated;
        topName = in.estimated.front().name;
        for (const EnergyConsumer& app : in.estimated) {
            // Halves round up here: 12.5 shows as 13%. A value that rounded() refuses shows as 0%.
            entries << app.name + QLatin1Char(' ') + QString::number(rounded(app.cpuPercent).value_or(0)) + QLatin1Char('%');
        }
    } else {
        // help() appends this list entry by entry, so an empty one adds no blank line to the
        // tooltip.
        return {};
    }
    const auto headline = EnergyImpact::headlineText(topName, source);
    return {headline ? headline->resolved() : QString(), entries.join(QStringLiteral(" · ")),
            EnergyImpact::sourceNote(source).resolved()};
}

}  // namespace

MetricLevel level(const BatteryStatus& status) {
    const bool onBattery = status.state == ChargingState::onBattery;
    // The lower limit has to be tested first, since 10% also meets the 20% test. On battery, 10%
    // is critical, 11% to 20% is a warning, and 21% is normal unless the battery drains fast. At
    // 8% on a charger neither limit applies.
    if (onBattery && status.chargePercent <= 10) return MetricLevel::critical;
    if ((onBattery && status.chargePercent <= 20) || BatteryMetrics::isDrainingFast(status)) return MetricLevel::warning;
    return MetricLevel::normal;
}

const DynamicColor& healthLevelColor(BatteryHealthLevel level) {
    switch (level) {
        case BatteryHealthLevel::good: return DashPalette::secondaryText();
        case BatteryHealthLevel::fair: return DashPalette::warning();
        case BatteryHealthLevel::service: return DashPalette::critical();
    }
    // Reached by a value outside the enumerators. With no default case in the switch, a compiler
    // can warn when a new level is left out.
    return DashPalette::secondaryText();
}

// The empty check comes first because front() needs an entry. An estimate is shown on battery
// power alone; a measured result is shown in every charging state, and the caption's wording
// follows the source.
std::optional<CardDetail> drainDetail(const BatteryStatus& status, const EnergyChoice& energy) {
    if (energy.names.isEmpty()) return std::nullopt;
    const bool measured = energy.source == EnergySource::measured;
    if (status.state != ChargingState::onBattery && !measured) return std::nullopt;
    return CardDetail{L(measured ? QStringLiteral("最耗电的应用") : QStringLiteral("可能比较耗电")),
                      CardText::cardName(energy.names.front()), std::nullopt};
}

QString help(const Inputs& in) {
    QStringList lines;
    if (in.status.healthPercent) {
        lines << L(QStringLiteral("电池健康：现在充满能装的电量，和新电池相比还剩 %@%%。低于 80%% 时续航会明显变短。"),
                   {number(*in.status.healthPercent)});
    }
    lines << L(QStringLiteral("充电次数：累计用完一整块电池的电量算一次，这块电池设计可用约 %@ 次。"),
               {number(in.status.designCycleCount)});
    if (in.status.drainPercentPerHour) {
        // Two conditions guard this line: the reading must exist, and it must round to a whole
        // number. A rate of 7.5 shows as 8.
        if (const auto drain = rounded(*in.status.drainPercentPerHour)) {
            lines << L(QStringLiteral("当前耗电速度：每小时约 %@%%"), {number(*drain)});
        }
    }
    // The tooltip names every accessory, while the card itself has room for the first.
    if (!in.peripherals.empty()) {
        QStringList items;
        for (const PeripheralBatteryItem& item : in.peripherals) items << accessoryText(item);
        lines << items.join(QStringLiteral(" · "));
    }
    lines << ranking(in);
    return lines.join(QLatin1Char('\n'));
}

BatteryCardModel model(const Inputs& in) {
    const BatteryStatus& s = in.status;
    BatteryCardModel card;
    card.level = level(s);
    card.charge = QString::number(s.chargePercent) + QLatin1Char('%');
    // Dividing by 100.0 gives the bar its fraction: 35% becomes 0.35.
    card.fraction = double(s.chargePercent) / 100.0;
    card.state = BatteryMetrics::stateText(s).resolved();
    card.health = L(QStringLiteral("电池健康 %@ · 充电次数 %@"),
                    {LocalizedArg::string(BatteryMetrics::healthText(s.healthLevel).resolved()),
                     LocalizedArg::string(s.cycleCount ? QString::number(*s.cycleCount) : QStringLiteral("–"))});
    card.healthColor = healthLevelColor(s.healthLevel);
    if (!in.peripherals.empty()) card.accessory = accessoryText(in.peripherals.front());
    card.drain = drainDetail(s, in.energy);
    card.help = help(in);
    return card;
}

}  // namespace BatteryCard

BatteryCardView::BatteryCardView(QWidget* parent)
    : CardFrame(parent),
      heading_(new CardHeading(CardStyle::font(22, QFont::Medium, true), 1.0, this)),
      bar_(new UsageBar(0, DashPalette::accent(), this)),
      state_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      health_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      accessory_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      detail_(new CardDetailView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(heading_);
    bar_->setFixedHeight(4);
    layout->addWidget(bar_);
    // The text lines sit in a layout of their own to be 2 pixels apart, against 8 between the
    // card's blocks.
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    for (TextLabel* line : {state_, health_, accessory_}) lines->addWidget(line);
    layout->addLayout(lines);
    layout->addWidget(detail_);
    // Takes up spare height, so the blocks stay together at the top.
    layout->addStretch(1);
    setObjectName(QStringLiteral("metric.battery"));
    Accessibility::setCombined(this);
    // Both stay hidden until display() brings a model that has something for them.
    accessory_->hide();
    detail_->hide();
}

void BatteryCardView::display(const BatteryCard::Inputs& inputs) {
    model_ = BatteryCard::model(inputs);
    heading_->set(L(QStringLiteral("电池")), model_.charge, DashPalette::text(model_.level));
    bar_->setFraction(model_.fraction);
    bar_->setColor(DashPalette::fill(model_.level));
    state_->setText(CardStyle::unitsWithNumbers(model_.state));
    health_->setText(CardStyle::unitsWithNumbers(model_.health));
    health_->setColor(model_.healthColor);
    accessory_->setText(CardStyle::unitsWithNumbers(model_.accessory.value_or(QString())));
    accessory_->setVisible(model_.accessory.has_value());
    // Without a drain entry the detail view keeps its previous content and is merely hidden, so
    // its detail() can be older than model_.
    if (model_.drain) detail_->setDetail(*model_.drain);
    detail_->setVisible(model_.drain.has_value());
    setToolTip(UiText::plainToolTip(model_.help));
}
