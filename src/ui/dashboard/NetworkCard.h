#pragma once
// The dashboard's network card: the download rate, an hour of per-minute download averages, both
// rates in words, and the app that uses the network most.

#include "metrics/NetworkMetrics.h"
#include "processes/AppNetUsage.h"
#include "ui/common/NetworkCard.h"
#include "ui/dashboard/CardBlocks.h"

#include <QString>
#include <optional>
#include <vector>

class TextLabel;

struct NetworkCardModel {
    QString rate;                       // "↓ " and the download rate
    std::vector<double> history;        // scaled for the sparkline; drawn from two values on
    QString rates;                      // download and upload in words
    std::optional<CardDetail> topApp;   // absent: the "no app" note shows instead
    QString quietText;                  // the note shown without a top app
    QString help;

    bool operator==(const NetworkCardModel&) const = default;
};

namespace NetworkCard {

// A quiet network stays low: rates are drawn against the larger of their peak and 100 KiB/s.
inline constexpr double minimumScaleBytesPerSec = 102400;

// Each rate as a share of the scale; negative rates and rates that are not finite give 0, and only
// finite rates set the peak.
std::vector<double> series(const std::vector<double>& rates);

// The first app, in list order, at or above the notable rate.
std::optional<AppNetUsage> topApp(const std::vector<AppNetUsage>& apps);
// The app's name as shown, system services translated.
QString shownName(const AppNetUsage& app);
// The heading line and the first five apps with both rates.
QString appsHelp(const std::vector<AppNetUsage>& apps);

// Before the first report: a dash for the rate and nothing else.
NetworkCardModel unread();
NetworkCardModel model(const NetRate& rate, const NetHistory& history, const std::vector<AppNetUsage>& apps);

}  // namespace NetworkCard

class NetworkCardView : public CardFrame {
    Q_OBJECT

public:
    explicit NetworkCardView(QWidget* parent = nullptr);

    void display(const NetRate& rate, const NetHistory& history, const std::vector<AppNetUsage>& apps);
    void display(const NetworkCardModel& model);
    const NetworkCardModel& model() const { return model_; }
    const Sparkline* sparkline() const { return sparkline_; }
    const CardDetailView* detailView() const { return detail_; }

private:
    NetworkCardModel model_;
    CardHeading* heading_;
    Sparkline* sparkline_;
    TextLabel* rates_;
    CardDetailView* detail_;
    TextLabel* quiet_;
};
