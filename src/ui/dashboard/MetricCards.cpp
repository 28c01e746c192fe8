/*
 * Works out what the CPU, memory and disk cards say and lays out the whole card row. Free
 * functions turn a report, and for CPU and memory the minute buckets, into card models without
 * touching a widget; MetricsRow::display() hands those models to the cards and feeds the network
 * and battery cards from the same report. A pending report takes a separate path in each builder,
 * so its unread figures are not formatted. The five cards are created once and refilled on each
 * display, and the battery card is shown or hidden to match the report.
 */
#include "ui/dashboard/MetricCards.h"

#include "localization/ByteText.h"
#include "localization/LocalizedText.h"
#include "metrics/DiskIOSampler.h"
#include "metrics/MemoryMetrics.h"
#include "ui/dashboard/BatteryCard.h"
#include "ui/dashboard/NetworkCard.h"
#include "ui_style/CardText.h"

#include <QHBoxLayout>
#include <cmath>

namespace MetricCards {
namespace {

// "%.Nf" without a locale; a value that is not finite reads as 0 rather than "nan".
QString fixed(double value, int decimals) {
    return localization::fixedText(std::isfinite(value) ? value : 0.0, decimals);
}

QString percentText(double value) {
    return fixed(value, 0) + QLatin1Char('%');
}

LocalizedArg arg(const QString& text) {
    return LocalizedArg::string(text);
}

// `field` picks the percentage to plot from a bucket. With 75 buckets `first` is 15 and entries 15
// to 74 are kept; with 40 it is 0 and all are kept. The size is compared before subtracting
// because size_t is unsigned and 40 - 60 would wrap to a huge index. A value of 37 becomes 0.37.
template <typename Field>
std::vector<double> history(const std::vector<MinuteBucket>& buckets, Field field) {
    const size_t first = buckets.size() > historyMinutes ? buckets.size() - historyMinutes : 0;
    std::vector<double> values;
    values.reserve(buckets.size() - first);
    for (size_t i = first; i < buckets.size(); ++i) values.push_back(field(buckets[i]) / 100.0);
    return values;
}

// The heading, bar and level of a card whose value is a percentage.
MetricCardModel percentCard(QString title, double percent, MetricLevel level, QString id) {
    // Text and bar come from the same number, so they agree: 37 gives "37%" and a fraction of
    // 0.37. The caller supplies the level, and still has to add the history, lines and help.
    MetricCardModel card;
    card.title = std::move(title);
    card.value = percentText(percent);
    card.level = level;
    card.fraction = percent / 100.0;
    card.id = std::move(id);
    return card;
}

// Before the first report: the card's name and a dash, never a figure nobody read.
MetricCardModel unread(QString title, QString id) {
    // Level and fraction keep the model's defaults, since a bar would also be a figure nobody
    // read.
    MetricCardModel card;
    card.title = std::move(title);
    card.value = QStringLiteral("–");
    card.id = std::move(id);
    return card;
}

// Drops empty entries before joining, so a missing text leaves no blank line in the tooltip.
QString joinedNonEmpty(const QStringList& entries) {
    QStringList kept;
    for (const QString& entry : entries) {
        if (!entry.isEmpty()) kept << entry;
    }
    return kept.join(QLatin1Char('\n'));
}

}  // namespace

std::vector<double> cpuHistory(const std::vector<MinuteBucket>& buckets) {
    return history(buckets, [](const MinuteBucket& b) { return b.cpuAvg; });
}

std::vector<double> memoryHistory(const std::vector<MinuteBucket>& buckets) {
    return history(buckets, [](const MinuteBucket& b) { return b.memUsedPercent; });
}

// Memory of zero or less leaves that part out instead of showing "0.0 GB". The amount arrives in
// MB and is divided by 1024, so 1536 reads "1.5 GB".
QString gpuLine(const GPUSnapshot& gpu) {
    const QString load = QString::number(gpu.percent) + QLatin1Char('%');
    if (gpu.memoryMB > 0) {
        return L(QStringLiteral("GPU 负载: %@ · 显存: %@"),
                 {arg(load), arg(fixed(gpu.memoryMB / 1024.0, 1) + QStringLiteral(" GB"))});
    }
    return L(QStringLiteral("GPU 负载: %@"), {arg(load)});
}

// The buckets are a separate argument from the report, so the history is drawn even while the
// report is pending and the figure is still a dash.
MetricCardModel cpuCard(const HealthReport& report, const std::vector<MinuteBucket>& buckets) {
    if (report.pending) {
        MetricCardModel card = unread(QStringLiteral("CPU"), QStringLiteral("metric.cpu"));
        card.history = cpuHistory(buckets);
        return card;
    }
    const CPUSnapshot& cpu = report.cpu;
    MetricCardModel card = percentCard(QStringLiteral("CPU"), cpu.percent, report.cpuLevel(), QStringLiteral("metric.cpu"));
    card.history = cpuHistory(buckets);
    card.lines << gpuLine(report.gpu);
    // The front entry is named as the busiest app without any comparison here, so the report must
    // deliver the list already sorted. An empty list gets the all-is-well line instead, which also
    // keeps front() from being called on nothing.
    if (report.topCPU.empty()) {
        card.lines << L(QStringLiteral("一切正常"));
    } else {
        card.detail = CardDetail{L(QStringLiteral("最忙的应用")), CardText::cardName(report.topCPU.front().displayName),
                                 std::nullopt};
    }
    // Only the graphics model can be empty here, as the other entries carry fixed wording; without
    // a model the tooltip starts at the user and system shares.
    card.help = joinedNonEmpty({
        report.gpu.model,
        L(QStringLiteral("用户: %@ · 系统: %@"),
          {arg(fixed(cpu.userPercent, 1) + QLatin1Char('%')), arg(fixed(cpu.sysPercent, 1) + QLatin1Char('%'))}),
        L(QStringLiteral("队列负载 1/5/15: %@"),
          {arg(fixed(cpu.load1, 2) + QStringLiteral(" / ") + fixed(cpu.load5, 2) + QStringLiteral(" / ") +
               fixed(cpu.load15, 2))}),
        L(QStringLiteral("逻辑核心: %@ Cores (Mach 内核)"), {arg(QString::number(cpu.cores))}),
    });
    return card;
}

// Follows the CPU card's path, including the history on a pending report, but the detail also
// carries a figure: the top process's memory as shortMem() words it.
MetricCardModel memoryCard(const HealthReport& report, const std::vector<MinuteBucket>& buckets) {
    if (report.pending) {
        MetricCardModel card = unread(L(QStringLiteral("内存")), QStringLiteral("metric.memory"));
        card.history = memoryHistory(buckets);
        return card;
    }
    const MemorySnapshot& mem = report.mem;
    MetricCardModel card =
        percentCard(L(QStringLiteral("内存")), mem.usedPercent, report.memLevel(), QStringLiteral("metric.memory"));
    card.history = memoryHistory(buckets);
    if (report.topMEM.empty()) {
        card.lines << L(QStringLiteral("一切正常"));
    } else {
        const ZQProcessInfo& top = report.topMEM.front();
        card.detail = CardDetail{L(QStringLiteral("最占内存的应用")), CardText::cardName(top.displayName), top.shortMem()};
    }
    // Each entry has fixed wording and so is never blank, which is why a plain join does without
    // the empty-entry filter.
    card.help = QStringList{
        L(QStringLiteral("已用 / 总计: %@"),
          {arg(fixed(mem.usedGB, 1) + QStringLiteral(" / ") + fixed(mem.totalGB, 1) + QStringLiteral(" GB"))}),
        L(QStringLiteral("内存压力: %@"), {arg(label(mem.pressure).resolved())}),
        L(QStringLiteral("压缩池: %@ · Swap: %@"),
          {arg(fixed(mem.compressedMB, 0) + QStringLiteral(" MB")), arg(fixed(mem.swapUsedGB, 1) + QStringLiteral(" GB"))}),
    }.join(QLatin1Char('\n'));
    return card;
}

// Takes no buckets: the minute timeline feeds only the CPU and memory histories, so this card's
// history stays at its default, pending or not.
MetricCardModel diskCard(const HealthReport& report) {
    if (report.pending) return unread(L(QStringLiteral("磁盘")), QStringLiteral("metric.disk"));
    const DiskSnapshot& disk = report.disk;
    MetricCardModel card =
        percentCard(L(QStringLiteral("磁盘")), disk.percent, report.diskLevel(), QStringLiteral("metric.disk"));
    // Two separate lines: free and total space in whole GB, then the current read and write rates.
    card.lines << L(QStringLiteral("还剩 %@ 可用（共 %@）"),
                    {arg(fixed(disk.freeGB, 0) + QStringLiteral(" GB")), arg(fixed(disk.totalGB, 0) + QStringLiteral(" GB"))})
               << L(QStringLiteral("读 %@ · 写 %@"), {arg(DiskIOSampler::formatRate(disk.ioRate.readBytesPerSec)),
                                                      arg(DiskIOSampler::formatRate(disk.ioRate.writeBytesPerSec))});
    card.help = L(QStringLiteral("挂载: %@"), {arg(disk.dataPath)});
    return card;
}

}  // namespace MetricCards

MetricsRow::MetricsRow(QWidget* parent)
    : QWidget(parent),
      cpu_(new MetricCard(this)),
      memory_(new MetricCard(this)),
      disk_(new MetricCard(this)),
      network_(new NetworkCardView(this)),
      battery_(new BatteryCardView(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The list type is spelled out because the pointers have different classes and no common type
    // could be deduced. Equal stretch shares the width among the visible cards, and AlignTop lets
    // each keep its own height instead of being stretched to the tallest.
    for (QWidget* card : std::initializer_list<QWidget*>{cpu_, memory_, disk_, network_, battery_}) {
        layout->addWidget(card, 1, Qt::AlignTop);
    }
    // Hidden until a report brings a battery, so a machine without one does not show an empty card
    // first.
    battery_->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// The CPU, memory and disk builders check `pending` themselves; the network card's builder takes
// no report, so the choice between unread and real figures is made here.
void MetricsRow::display(const HealthReport& report, const std::vector<MinuteBucket>& timelineBuckets) {
    cpu_->setModel(MetricCards::cpuCard(report, timelineBuckets));
    memory_->setModel(MetricCards::memoryCard(report, timelineBuckets));
    disk_->setModel(MetricCards::diskCard(report));
    if (report.pending) {
        network_->display(NetworkCard::unread());
    } else {
        network_->display(NetworkCard::model(report.net, report.netHistory, report.netApps));
    }
    // The battery is optional and may be dereferenced only inside this test. Without one the card
    // keeps its former content, which does not show because the next step hides it.
    if (report.battery) {
        battery_->display(BatteryCard::Inputs{*report.battery, report.energyChoice(), report.energyApps,
                                              report.energyConsumers(), report.peripherals});
    }
    battery_->setVisible(report.battery.has_value());
}

int MetricsRow::visibleCardCount() const {
    int count = 0;
    for (const QWidget* card : std::initializer_list<const QWidget*>{cpu_, memory_, disk_, network_, battery_}) {
        // isHidden() tells whether a card itself was hidden. isVisible() would also be false while
        // the window is not on screen, and the count would then be 0. Without a battery the result
        // is 4.
        if (!card->isHidden()) ++count;
    }
    return count;
}
