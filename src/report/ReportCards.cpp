// The metric cards and the process tables of the report page.

#include "report/HtmlEscape.h"
#include "report/ReportFormat.h"
#include "report/ReportPage.h"

#include "localization/LocalizedText.h"
#include "metrics/DiskIOSampler.h"
#include "metrics/GPUMetrics.h"
#include "metrics/NetworkMetrics.h"
#include "processes/NettopParser.h"

#include <cmath>
#include <optional>

using ZQViviviEngine::htmlEscape;

namespace ReportPage {

// Both limits belong to the worse colour: with 60 and 80, a value of 59.9 is green, 60 is yellow
// and 80 is red. NaN fails both comparisons and so ends up red.
QString levelColour(double value, double yellowFrom, double redFrom) {
    if (value < yellowFrom) return green;
    if (value < redFrom) return yellow;
    return red;  // NaN too
}

// A low charge is red only while the machine runs on battery: 20% on battery is red, 21% is green,
// and 5% in another charging state is green as well.
QString batteryColour(const BatteryStatus& battery) {
    return battery.state == ChargingState::onBattery && battery.chargePercent <= 20 ? red : green;
}

namespace {

LocalizedArg str(QString s) { return LocalizedArg::string(std::move(s)); }

// A rate the formatters can write: an infinite or NaN reading counts as none.
double finiteRate(double bytesPerSec) { return std::isfinite(bytesPerSec) ? bytesPerSec : 0; }

// What one card shows. cardMarkup inserts every field as it stands, so whoever fills a card must
// escape its texts first. The cards are built by position and several neighbours are QStrings, so
// swapping two of them still compiles.
struct Card {
    QString title;                 // markup
    QString label;                 // markup
    QString value;                 // markup
    QString colour;
    std::optional<QString> meter;  // the width before "%"
    QStringList details;           // whole "sub-text" lines
};

// Takes text that is already escaped; escaping it here again would show entities such as "&amp;"
// to the reader.
QString subText(const QString& escapedText) {
    return QStringLiteral("<div class=\"sub-text\">") + escapedText + QStringLiteral("</div>");
}

// The figure and the bar share the card's colour, so they cannot disagree.
QString cardMarkup(const Card& card) {
    const QString pad = QStringLiteral("        ");
    QString out = QStringLiteral("    <div class=\"card\">\n");
    out += pad + QStringLiteral("<h2>") + card.title + QStringLiteral("</h2>\n");
    out += pad + QStringLiteral("<div class=\"stat-line\"><span>") + card.label + QStringLiteral("</span><b style=\"color:") +
           card.colour + QStringLiteral("\">") + card.value + QStringLiteral("</b></div>\n");
    // No meter means no bar at all, whereas a width of "0.0" draws an empty one.
    if (card.meter)
        out += pad + QStringLiteral("<div class=\"meter\"><span style=\"width:") + *card.meter +
               QStringLiteral("%;background:") + card.colour + QStringLiteral("\"></span></div>\n");
    for (const QString& line : card.details) out += pad + line + u'\n';
    out += QStringLiteral("    </div>\n");
    return out;
}

// Escaping comes after the lookup and the substitution, so it covers the arguments too. Callers
// therefore pass raw text; an argument escaped beforehand would be escaped twice.
QString label(const QString& key) { return htmlEscape(L(key)); }
QString label(const QString& key, const std::vector<LocalizedArg>& args) { return htmlEscape(L(key, args)); }

// A load of 72.5 gives the text "72.5%", a yellow figure and a bar 72.5% wide. A load that is not
// finite gives the placeholder, an empty bar and, for NaN, red.
Card cpuCard(const CPUSnapshot& cpu) {
    const QString colour = levelColour(cpu.percent, 60, 80);
    return {label(QStringLiteral("▌ CPU 性能与核心占用")),
            label(QStringLiteral("实时核心占用率")),
            htmlEscape(ReportFormat::percent(cpu.percent)),
            colour,
            ReportFormat::meterWidth(cpu.percent),
            {subText(label(QStringLiteral("用户态: %@ · 系统态: %@"),
                           {str(ReportFormat::percent(cpu.userPercent)), str(ReportFormat::percent(cpu.sysPercent))})),
             subText(label(QStringLiteral("UNIX 队列负载均值 (1/5/15分): %@"),
                           {str(ReportFormat::fixed(cpu.load1, 2) + QStringLiteral(" / ") + ReportFormat::fixed(cpu.load5, 2) +
                                QStringLiteral(" / ") + ReportFormat::fixed(cpu.load15, 2))})),
             subText(label(QStringLiteral("逻辑核心数: %@ Cores (Mach 内核实时采样)"), {str(QString::number(cpu.cores))}))}};
}

// Each figure falls back to the placeholder by itself: an unreadable `used` with a total of 16 and
// two decimals gives "– / 16.00 GB".
QString pairGB(double used, double total, int decimals) {
    return ReportFormat::fixed(used, decimals) + QStringLiteral(" / ") + ReportFormat::fixed(total, decimals) +
           QStringLiteral(" GB");
}

// The pressure name comes from the global label(), hence the leading "::", and not from the
// label() of this file, which takes a text key. It is resolved to plain text first and then
// escaped with its line.
Card memoryCard(const MemorySnapshot& mem) {
    return {label(QStringLiteral("▌ 统一内存架构 (UMA)")),
            label(QStringLiteral("物理内存使用率")),
            htmlEscape(ReportFormat::percent(mem.usedPercent)),
            levelColour(mem.usedPercent, 65, 85),
            ReportFormat::meterWidth(mem.usedPercent),
            {subText(label(QStringLiteral("已用 / 总量: %@"), {str(pairGB(mem.usedGB, mem.totalGB, 2))})),
             subText(label(QStringLiteral("系统锁存 Wired: %@ · 压缩池: %@"),
                           {str(ReportFormat::fixed(mem.wiredGB, 2) + QStringLiteral(" GB")),
                            str(ReportFormat::fixed(mem.compressedMB, 0) + QStringLiteral(" MB"))})),
             subText(label(QStringLiteral("Swap 交换区: %@"), {str(pairGB(mem.swapUsedGB, mem.swapTotalGB, 2))})),
             subText(label(QStringLiteral("内存压力: %@"), {str(::label(mem.pressure).resolved())}))}};
}

Card diskCard(const DiskSnapshot& disk) {
    // The rates pass through finiteRate because they go to the sampler's formatter and not to
    // ReportFormat, which has its own placeholder. The line is escaped here and wrapped by hand
    // below, since subText has no room for the extra style.
    const QString rates = label(QStringLiteral("读 %@ · 写 %@"),
                                {str(DiskIOSampler::formatRate(finiteRate(disk.ioRate.readBytesPerSec))),
                                 str(DiskIOSampler::formatRate(finiteRate(disk.ioRate.writeBytesPerSec)))});
    return {label(QStringLiteral("▌ APFS 系统卷空间")),
            label(QStringLiteral("卷空间已用")),
            htmlEscape(ReportFormat::percent(disk.percent)),
            levelColour(disk.percent, 70, 85),
            ReportFormat::meterWidth(disk.percent),
            {subText(label(QStringLiteral("挂载点: %@"), {str(disk.dataPath)})),
             subText(label(QStringLiteral("已用 / 总量: %@"), {str(pairGB(disk.usedGB, disk.totalGB, 1))})),
             subText(label(QStringLiteral("可用余量: %@"), {str(ReportFormat::fixed(disk.freeGB, 1) + QStringLiteral(" GB"))})),
             QStringLiteral("<div class=\"sub-text\" style=\"margin-top:6px;color:#58a6ff\">") + rates +
                 QStringLiteral("</div>")}};
}

// The unit is chosen before rounding: 1024 gives "1.00 GB", 1536 gives "1.50 GB", and 1023.7 stays
// below the limit and reads "1024 MB". NaN fails the comparison and gives the placeholder with
// "MB".
QString gpuMemoryText(double memoryMB) {
    if (memoryMB >= 1024) return ReportFormat::fixed(memoryMB / 1024, 2) + QStringLiteral(" GB");
    return ReportFormat::fixed(memoryMB, 0) + QStringLiteral(" MB");
}

// The load is used three times: in the label, as the figure and in the first detail line. It
// consists of a number and "%", so it can go into the value field unescaped. The model name is
// outside text and is escaped, after an empty one is replaced by the unknown-model text.
Card gpuCard(const GPUSnapshot& gpu) {
    const QString load = QString::number(gpu.percent) + u'%';
    const QString colour = levelColour(static_cast<double>(gpu.percent), 60, 80);
    const QString model = gpu.model.isEmpty() ? GPUMetrics::unknownModel : gpu.model;
    return {label(QStringLiteral("▌ GPU 图形与实时显存")),
            label(QStringLiteral("GPU 负载: %@"), {str(load)}),
            load,
            colour,
            QString::number(gpu.percent),
            {subText(label(QStringLiteral("GPU 负载: %@ · 显存: %@"), {str(load), str(gpuMemoryText(gpu.memoryMB))})),
             subText(htmlEscape(model))}};
}

// Names the first entry as the heaviest user without comparing, so the list must arrive sorted
// with the largest total first. An empty list leaves just the word for network.
QString topNetworkLine(const std::vector<AppNetUsage>& netApps) {
    if (netApps.empty()) return label(QStringLiteral("网络"));
    const AppNetUsage& top = netApps.front();
    // Each direction is checked before adding, so one bad reading does not spoil the other: 3000
    // down with an infinite upload counts as 3000.
    const double total = finiteRate(top.downloadBytesPerSec) + finiteRate(top.uploadBytesPerSec);
    // The whole line is put together as plain text and escaped once, which covers the
    // application's name.
    return htmlEscape(L(QStringLiteral("用网最多")) + QStringLiteral(": ") + NettopParser::displayText(top.name).resolved() +
                      QStringLiteral(" (") + NetworkMetrics::formatRate(total) + u')');
}

// A rate has no percentage to draw, so this card has no bar, and its colour is fixed instead of
// following a threshold.
Card networkCard(const HealthReport& report) {
    return {label(QStringLiteral("▌ 实时网络与带宽")),
            label(QStringLiteral("实时网速 (上下行)")),
            QStringLiteral("↓ ") + htmlEscape(NetworkMetrics::formatRate(report.net.downloadBytesPerSec)) +
                QStringLiteral("  ↑ ") + htmlEscape(NetworkMetrics::formatRate(report.net.uploadBytesPerSec)),
            blue,
            std::nullopt,
            {subText(topNetworkLine(report.netApps))}};
}

// The test is for a present count, not a non-zero one: a battery with 0 cycles shows "0", and only
// an absent count shows the placeholder.
Card batteryCard(const BatteryStatus& battery) {
    const QString cycles = battery.cycleCount ? QString::number(*battery.cycleCount) : ReportFormat::missing;
    return {label(QStringLiteral("▌ 电池电量与健康")),
            label(QStringLiteral("电池电量")),
            QString::number(battery.chargePercent) + QStringLiteral("% (") +
                htmlEscape(BatteryMetrics::stateText(battery).resolved()) + u')',
            batteryColour(battery),
            QString::number(battery.chargePercent),
            {subText(label(QStringLiteral("电池健康 %@ · 充电次数 %@"),
                           {str(BatteryMetrics::healthText(battery.healthLevel).resolved()), str(cycles)}))}};
}

// The formatters of a row read its numbers; an unreadable number counts as 0 there.
ZQProcessInfo writable(ZQProcessInfo row) {
    // The pointers reach into the by-value parameter, so the report's own row keeps its unreadable
    // numbers. A figure of the row that a formatter reads must be listed here to be covered.
    for (double* v : {&row.cpu, &row.mem, &row.footprintMB, &row.rssMB, &row.diskBytesPerSec, &row.netBytesPerSec})
        if (!std::isfinite(*v)) *v = 0;
    return row;
}

// `markup` goes in as it stands, so callers escape it first.
QString bold(const QString& colour, const QString& markup) {
    return QStringLiteral("<b style=\"color:") + colour + QStringLiteral("\">") + markup + QStringLiteral("</b>");
}

enum class Table { cpu, memory, disk, network };

// The table kind decides which figure fills the third column and which one is bold. The memory
// table is the exception: it keeps the CPU share third and puts the bold memory amount fourth,
// replacing the percentage set beforehand.
QString rowMarkup(const ZQProcessInfo& original, Table table) {
    const ZQProcessInfo row = writable(original);
    QString third;
    // Percentages come from `original`, where an unreadable value still shows as the placeholder;
    // from `row` it would read "0.0%". The formatted amounts come from `row`, where it counts as
    // 0.
    QString fourth = htmlEscape(ReportFormat::percent(original.mem));
    switch (table) {
    case Table::cpu: third = bold(blue, htmlEscape(ReportFormat::percent(original.cpu))); break;
    case Table::memory:
        third = htmlEscape(ReportFormat::percent(original.cpu));
        fourth = bold(QStringLiteral("#d2a8ff"), htmlEscape(row.formattedMem()));
        break;
    case Table::disk: third = bold(blue, htmlEscape(row.formattedDisk())); break;
    case Table::network: third = bold(green, htmlEscape(row.formattedNet())); break;
    }
    return QStringLiteral("<tr><td><code>") + QString::number(original.pid) + QStringLiteral("</code></td><td>") +
           htmlEscape(original.user) + QStringLiteral("</td><td>") + third + QStringLiteral("</td><td>") + fourth +
           QStringLiteral("</td><td>") + htmlEscape(original.displayName) + QStringLiteral("</td></tr>");
}

// `titleKey` is a text key that is looked up and escaped here, while `thirdHeader` is finished
// markup and is inserted as given.
QString tableSection(const QString& titleKey, const QString& thirdHeader, const std::vector<ZQProcessInfo>& rows,
                     Table table) {
    QString body;
    for (const ZQProcessInfo& row : rows) body += rowMarkup(row, table);
    // Only the disk and network tables explain an empty list; an empty CPU or memory table keeps
    // its header above no rows. The colspan must equal the number of header cells, five.
    if (rows.empty() && (table == Table::disk || table == Table::network))
        body = QStringLiteral("<tr><td colspan=\"5\" style=\"text-align:center;color:#8b949e;padding:16px\">") +
               label(QStringLiteral("暂无活跃进程")) + QStringLiteral("</td></tr>");
    return QStringLiteral("<div class=\"section\">\n    <div class=\"section-title\">") + label(titleKey) +
           QStringLiteral("</div>\n    <table>\n        <thead><tr><th>PID</th><th>") + label(QStringLiteral("用户")) +
           QStringLiteral("</th><th>") + thirdHeader + QStringLiteral("</th><th>") + label(QStringLiteral("内存%")) +
           QStringLiteral("</th><th>") + label(QStringLiteral("进程名称")) +
           QStringLiteral("</th></tr></thead>\n        <tbody>") + body +
           QStringLiteral("</tbody>\n    </table>\n</div>\n");
}

}  // namespace

// The call order is the order on the page. The battery card is last and optional, so a machine
// without a battery leaves no gap in the grid.
QString cardGrid(const HealthReport& report) {
    QString out = QStringLiteral("<div class=\"grid\">\n");
    out += cardMarkup(cpuCard(report.cpu));
    out += cardMarkup(memoryCard(report.mem));
    out += cardMarkup(diskCard(report.disk));
    out += cardMarkup(gpuCard(report.gpu));
    out += cardMarkup(networkCard(report));
    if (report.battery) out += cardMarkup(batteryCard(*report.battery));
    out += QStringLiteral("</div>\n");
    return out;
}

// Each section already ends with a line break, so the extra one leaves an empty line between two
// tables. The CPU header is passed without label() because it is the same in every language and
// has nothing to escape.
QString processTables(const HealthReport& report) {
    const QString cpuHeader = QStringLiteral("CPU%");
    return tableSection(QStringLiteral("🔥 Top CPU 活跃进程排行"), cpuHeader, report.topCPU, Table::cpu) + u'\n' +
           tableSection(QStringLiteral("🧠 Top 内存占用进程排行"), cpuHeader, report.topMEM, Table::memory) + u'\n' +
           tableSection(QStringLiteral("💾 Top 磁盘读写进程排行"), label(QStringLiteral("磁盘读写")), report.topDISK,
                        Table::disk) +
           u'\n' +
           tableSection(QStringLiteral("🌐 Top 网络用量进程排行"), label(QStringLiteral("实时网速 (上下行)")),
                        report.topNET, Table::network);
}

}  // namespace ReportPage
