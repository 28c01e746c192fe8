/*
 * Builds the network card's texts and sparkline values from the measured rates and the per-app
 * list, and shows them. Model building is kept apart from the widget: model() and unread() return
 * plain data, and the view's display() copies it into labels that exist from construction on.
 * Which parts are visible follows from what the model holds, so an unread model needs no branch of
 * its own in the view.
 */
#include "ui/dashboard/NetworkCard.h"

#include "localization/LocalizedText.h"
#include "processes/NettopParser.h"
#include "ui/common/TextLabel.h"
#include "ui/common/Widgets.h"
#include "ui_style/CardText.h"
#include "ui_style/DashPalette.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace NetworkCard {

// Rates of 51200 and 204800 have a peak of 204800 and give 0.25 and 1. A lone 51200 is measured
// against the 102400 floor and gives 0.5. The floor also keeps the divisor above zero when the
// list is empty or all zeros. Infinite rates are kept out of the peak because dividing by infinity
// would flatten each finite value to 0. The result has one entry per input, so positions in time
// are preserved.
std::vector<double> series(const std::vector<double>& rates) {
    double peak = 0;
    for (double v : rates) {
        if (std::isfinite(v)) peak = std::max(peak, v);
    }
    const double scale = std::max(peak, minimumScaleBytesPerSec);
    std::vector<double> scaled;
    scaled.reserve(rates.size());
    for (double v : rates) scaled.push_back(std::isfinite(v) ? std::max(0.0, v) / scale : 0.0);
    return scaled;
}

std::optional<AppNetUsage> topApp(const std::vector<AppNetUsage>& apps) {
    return NetworkCard::busiestApp(apps);
}

QString shownName(const AppNetUsage& app) {
    return NettopParser::displayText(app.name).resolved();
}

// Lists at most five apps in the order given, without sorting. With no apps only the heading line
// remains.
QString appsHelp(const std::vector<AppNetUsage>& apps) {
    QStringList lines{L(QStringLiteral("正在用网的应用（每 30 秒更新）"))};
    for (size_t i = 0; i < std::min<size_t>(apps.size(), 5); ++i) {
        const AppNetUsage& app = apps[i];
        lines << shownName(app) + QStringLiteral("  ↓ ") + NetworkMetrics::formatRate(app.downloadBytesPerSec) +
                     QStringLiteral("  ↑ ") + NetworkMetrics::formatRate(app.uploadBytesPerSec);
    }
    return lines.join(QLatin1Char('\n'));
}

// The sparkline uses downloads alone, whereas the top app's figure adds both directions: 300 down
// and 100 up are formatted as 400. The quiet note is filled in even when there is a top app; the
// view decides which of the two to show.
NetworkCardModel model(const NetRate& rate, const NetHistory& history, const std::vector<AppNetUsage>& apps) {
    NetworkCardModel card;
    card.rate = QStringLiteral("↓ ") + NetworkMetrics::formatRate(rate.downloadBytesPerSec);
    card.history = series(history.downloadSeries());
    card.rates = L(QStringLiteral("下载 %@ · 上传 %@"),
                   {LocalizedArg::string(NetworkMetrics::formatRate(rate.downloadBytesPerSec)),
                    LocalizedArg::string(NetworkMetrics::formatRate(rate.uploadBytesPerSec))});
    if (const auto top = topApp(apps)) {
        card.topApp = CardDetail{L(QStringLiteral("用网最多")), CardText::cardName(shownName(*top)),
                                 NetworkMetrics::formatRate(top->downloadBytesPerSec + top->uploadBytesPerSec)};
    }
    card.quietText = L(QStringLiteral("暂时没有应用在大量用网"));
    card.help = appsHelp(apps);
    return card;
}

// Leaves the quiet note empty as well, because claiming that no app uses the network would be a
// finding nobody has made yet.
NetworkCardModel unread() {
    NetworkCardModel card;
    card.rate = QStringLiteral("–");
    return card;
}

}  // namespace NetworkCard

NetworkCardView::NetworkCardView(QWidget* parent)
    : CardFrame(parent),
      heading_(new CardHeading(CardStyle::font(18, QFont::Medium, true), 0.7, this)),
      sparkline_(new Sparkline(this)),
      rates_(CardStyle::wrappedLine(DashPalette::secondaryText(), CardStyle::font(11), this)),
      detail_(new CardDetailView(this)),
      quiet_(new TextLabel(DashPalette::secondaryText(), CardStyle::font(11), TextLabel::Sizing::textBox, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(heading_);
    layout->addWidget(sparkline_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(rates_);
    column->addWidget(detail_);
    quiet_->setMaxLines(TextLabel::anyLines);
    // Ignored keeps a long translation from widening the card through its size hint. The height
    // limit leaves room for two lines plus one pixel: a line spacing of 14 allows 29.
    quiet_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    quiet_->setMaximumHeight(2 * quiet_->fontMetrics().lineSpacing() + 1);
    column->addWidget(quiet_);
    layout->addLayout(column);
    layout->addStretch(1);
    setObjectName(QStringLiteral("metric.network"));
    // The sparkline and the detail start hidden because they have nothing to show until display()
    // receives a model.
    sparkline_->hide();
    Accessibility::setCombined(this);
    detail_->hide();
}

void NetworkCardView::display(const NetRate& rate, const NetHistory& history, const std::vector<AppNetUsage>& apps) {
    display(NetworkCard::model(rate, history, apps));
}

// The model is stored first and the widgets are filled from the stored copy, so model() matches
// what is on screen. Both overloads end here.
void NetworkCardView::display(const NetworkCardModel& model) {
    model_ = model;
    heading_->set(L(QStringLiteral("网络")), model_.rate, DashPalette::primaryText());
    sparkline_->setValues(model_.history, DashPalette::accent());
    // A line needs two points, so a history of none or one hides the sparkline.
    sparkline_->setVisible(model_.history.size() >= 2);
    rates_->setText(CardStyle::unitsWithNumbers(model_.rates));
    // Before the first report there are no rates to give: an empty line would be read out as one.
    rates_->setVisible(!model_.rates.isEmpty());
    // An absent top app leaves the old detail in place, and hiding the view is what keeps it from
    // showing.
    if (model_.topApp) detail_->setDetail(*model_.topApp);
    detail_->setVisible(model_.topApp.has_value());
    quiet_->setText(model_.quietText);
    // Shares its place with the detail, so at most one of them is visible: the detail with a top
    // app, the note without one, and neither before the first report, when the note is empty.
    quiet_->setVisible(!model_.topApp && !model_.quietText.isEmpty());
    setToolTip(UiText::plainToolTip(model_.help));
}
