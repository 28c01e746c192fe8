// The report page: golden documents, the cards' and tables' rules, escaping, version texts and saving.

#include "report/AppVersionHelper.h"
#include "report/HtmlReport.h"
#include "report/ReportFormat.h"
#include "report/ReportPage.h"
#include "report/ReportSaving.h"
#include "report/support/ReportFixtures.h"

#include "platform/fake/FakeSystemStats.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace report_testing;

namespace {

// Expected summary when neither events nor a snapshot are given: both counts stay in the sentence
// as zeros.
const QString kNoEventsZh = QStringLiteral("过去 24 小时：卡顿 0 次 · 内存吃紧 0 次");

// Renders with a fixed host and system name, so the machine running the tests leaves no trace in
// the page. The text comes from the shared L10n, so the caller keeps a LanguageScope or
// ScopedShared alive around the call.
QString page(const HealthReport& report, const std::vector<LagEvent>& events = {},
             const std::optional<TimelineSnapshot>& snapshot = std::nullopt) {
    return ZQViviviEngine::generateHTMLReport(report, events, snapshot, fixtureMachine());
}

int count(const QString& text, const QString& what) { return static_cast<int>(text.count(what)); }

// The "stat-line" value colour and meter of the card whose title is `title`.
QString cardOf(const QString& document, const QString& title) {
    // The heading is matched only from its start, so text after the title inside the h2 does not
    // matter. An absent card gives an empty string, which callers can assert on.
    const qsizetype start = document.indexOf(QStringLiteral("<h2>") + title);
    if (start < 0) return QString();
    // The slice stops at the first closing div that follows four spaces and ends its line. Without
    // this bound a later card's colour could satisfy a check meant for this one.
    const qsizetype end = document.indexOf(QStringLiteral("    </div>\n"), start);
    return document.mid(start, end - start);
}

}  // namespace

// Compares whole pages byte for byte, so any change of markup, wording or number format shows up
// here and needs new golden files. The two cases between them cover the page with and without a
// history section.
TEST(HtmlReportPage, DocumentsMatchTheGoldenFiles) {
    struct Case {
        AppLanguage language;
        const char* file;
        const char* lang;
        bool history;
    };
    // Chinese with three days of history; English with the events counted and no history.
    const Case cases[] = {{AppLanguage::zhHans, "report_zh.html", "zh-CN", true},
                          {AppLanguage::en, "report_en.html", "en", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The scope is made anew for each case and must exist before the page is rendered, because
        // labels are resolved while rendering.
        LanguageScope scope(c.language);
        const QString actual = page(fixtureReport(), fixtureEvents(),
                                    c.history ? std::optional(fixtureSnapshot()) : std::nullopt);
        const QString name = QString::fromLatin1(c.file);
        // Written before the comparison, so a mismatch leaves the actual page on disk to be
        // compared with the golden file.
        writeOutput(name, actual);
        // With VANTORIX_UPDATE_GOLDEN set to 1, golden() first overwrites the file with this very
        // text, so the comparison then says nothing about correctness. The checks of the page's
        // start and end below do not depend on the golden file.
        EXPECT_EQ(actual, golden(name, actual));
        EXPECT_TRUE(actual.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + QString::fromLatin1(c.lang) +
                                      QStringLiteral("\">\n")));
        // The document ends right at the closing html tag, without a newline after it.
        EXPECT_TRUE(actual.endsWith(QStringLiteral("</footer>\n</body>\n</html>")));
    }
}

TEST(HtmlReportPage, LagSummaryWithAndWithoutHistory) {
    LanguageScope zh(AppLanguage::zhHans);
    const QString plain = page(fixtureReport());
    // The leading bracket and the closing div pin the element's whole text, so extra words around
    // the summary would fail too.
    EXPECT_TRUE(plain.contains(QStringLiteral(">过去 24 小时：卡顿 0 次 · 内存吃紧 0 次</div>")));
    // Only the history block uses a section element; the tables sit in a div with the class
    // "section", which this search does not match.
    EXPECT_FALSE(plain.contains(QStringLiteral("<section")));

    // The summary counts the events given, not the snapshot's own, after the snapshot's range.
    TimelineSnapshot snapshot = fixtureSnapshot();
    // The last fixture event is a swap jump. It counts as memory strain, hence 0 stutters and 1
    // memory event below, although the snapshot itself carries all three fixture events.
    const std::vector<LagEvent> given{fixtureEvents().back()};
    const QString history = page(fixtureReport(), given, snapshot);
    // The snapshot's interval ends at 00:00 on 14 December, and that end is exclusive, so the
    // range is shown up to 23:59 on the 13th.
    EXPECT_TRUE(history.contains(
        QStringLiteral(">2026年12月11日 00:00 – 2026年12月13日 23:59 · 卡顿 0 次 · 内存吃紧 1 次</div>")));
    const qsizetype lastTable = history.lastIndexOf(QStringLiteral("</table>\n</div>\n"));
    const qsizetype section = history.indexOf(QStringLiteral("\n<section class=\"section historical-timeline\">"));
    const qsizetype footer = history.indexOf(QStringLiteral("<footer>"));
    // indexOf gives -1 for a missing text, so an absent history section or footer makes this chain
    // false as well.
    EXPECT_TRUE(lastTable < section && section < footer);
    EXPECT_TRUE(history.contains(QStringLiteral("</section>\n\n<footer>")));
}

TEST(HtmlReportPage, SelfContainedWithoutScriptsOrLoads) {
    LanguageScope zh(AppLanguage::zhHans);
    // Lower-casing lets one spelling of each pattern catch every letter case. The history is
    // included because a culprit name in the fixture events contains an img tag, which must not
    // survive as markup there either.
    const QString document = page(fixtureReport(), fixtureEvents(), fixtureSnapshot()).toLower();
    for (const char* forbidden : {"<script", "<link", "<img", "<iframe", "<object", "<embed", "href=", "url(", "@import"})
        EXPECT_FALSE(document.contains(QString::fromLatin1(forbidden))) << forbidden;
}

TEST(HtmlReportPage, HostileMachineTextsAreEscapedWherePlaced) {
    LanguageScope zh(AppLanguage::zhHans);
    HealthReport report = fixtureReport();
    report.disk.dataPath = QStringLiteral("/mnt/\"x\"<b>");
    report.gpu.model = QStringLiteral("GPU <svg onload=1>");
    report.netApps = {AppNetUsage{QStringLiteral("<script>alert('n')</script>"), 4096, 0}};
    report.topMEM.front().displayName = QStringLiteral("a&b");
    const ReportMachine machine{QStringLiteral("h&<>\"'"), QStringLiteral("OS <1>")};
    report.timestamp = QStringLiteral("2026-12-14 <t>");
    // render() is called directly instead of through page(), so that the summary and the machine
    // can carry markup of their own.
    const QString document = ReportPage::render(report, QStringLiteral("<lag>"), QString(), machine);

    EXPECT_TRUE(document.contains(QStringLiteral("主机: h&amp;&lt;&gt;&quot;&#39; · OS &lt;1&gt; · 采样时间: 2026-12-14 &lt;t&gt;")));
    // This name and the user below come unchanged from the fixture's second CPU row.
    EXPECT_TRUE(document.contains(QStringLiteral("<td>&lt;img src=x onerror=alert(1)&gt;</td>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<td>alice &amp; bob</td>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<td>a&amp;b</td>")));
    EXPECT_TRUE(document.contains(QStringLiteral("挂载点: /mnt/&quot;x&quot;&lt;b&gt;")));
    EXPECT_TRUE(document.contains(QStringLiteral("GPU &lt;svg onload=1&gt;")));
    // 4096 bytes per second divided by 1024 gives 4.0 KB/s.
    EXPECT_TRUE(document.contains(QStringLiteral("用网最多: &lt;script&gt;alert(&#39;n&#39;)&lt;/script&gt; (4.0 KB/s)")));
    EXPECT_TRUE(document.contains(QStringLiteral(">&lt;lag&gt;</div>")));
    // The checks above prove that an escaped copy exists; this loop proves that no other place on
    // the page shows the same text raw.
    for (const char* raw : {"<img", "<svg", "<script", "<b>", "<t>", "<lag>"})
        EXPECT_FALSE(document.contains(QString::fromLatin1(raw))) << raw;
}

TEST(HtmlReportPage, TranslatedLabelsAreEscapedToo) {
    // A string table is a file: its entries must not add markup.
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    // L10n looks for its tables under the resource root as language.lproj/Localizable.strings, so
    // the temporary folder copies that layout.
    QDir(resources.path()).mkpath(QStringLiteral("en.lproj"));
    QFile table(resources.path() + QStringLiteral("/en.lproj/Localizable.strings"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The keys are the Chinese source texts. Each value carries a character or tag that would
    // change the markup if it were inserted unescaped.
    table.write(R"("综合评级" = "<i>Grade</i>";
"用户" = "User's";
"网络" = "Net & more";
"Vantorix 体检报告 · Ostrawen" = "</title><script>x()</script>";
)");
    // Closing flushes the buffered text, so the table is complete on disk before L10n reads it.
    table.close();
    auto defaults = platform::makeMemoryDefaults();
    // English is the only preferred language, which leads to the table just written.
    L10n english(*defaults, [] { return QStringList{QStringLiteral("en")}; }, resources.path());
    L10n::ScopedShared scope(english);
    HealthReport report = fixtureReport();
    // Without per-app figures the network card's sub-line falls back to the plain network label,
    // which one of the expectations below looks for.
    report.netApps.clear();
    const QString document = page(report);
    EXPECT_TRUE(document.contains(QStringLiteral(">&lt;i&gt;Grade&lt;/i&gt;</div>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<th>User&#39;s</th>")));
    EXPECT_TRUE(document.contains(QStringLiteral(">Net &amp; more</div>")));
    // A title element ends at the first closing title tag, so an unescaped label could end it
    // early and start a script.
    EXPECT_TRUE(document.contains(QStringLiteral("<title>&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;</title>")));
}

TEST(HtmlReportPage, ColoursFollowTheThresholds) {
    LanguageScope zh(AppLanguage::zhHans);
    const QString nan = QString::number(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char* name;
        // Works on a fresh copy of the fixture report. The battery cases may dereference r.battery
        // because the fixture always fills it.
        std::function<void(HealthReport&)> change;
        const char* card;  // the card's title
        const char* colour;
    };
    // Values sit on both sides of the limits, and a limit belongs to the worse colour: CPU at 59.9
    // is green, at 60 amber, at 79.99 still amber and at 80 red. Memory changes at 65 and 85, disk
    // turns red at 85, and the GPU shares the CPU's limits. A CPU figure that is not a number is
    // red. Battery charge turns red at 20 or below, but only while running on battery: 5 percent
    // is green when charging or plugged in.
    const Case cases[] = {
        {"cpu 59.9", [](HealthReport& r) { r.cpu.percent = 59.9; }, "▌ CPU 性能与核心占用", "#3fb950"},
        {"cpu 60", [](HealthReport& r) { r.cpu.percent = 60; }, "▌ CPU 性能与核心占用", "#d29922"},
        {"cpu 79.99", [](HealthReport& r) { r.cpu.percent = 79.99; }, "▌ CPU 性能与核心占用", "#d29922"},
        {"cpu 80", [](HealthReport& r) { r.cpu.percent = 80; }, "▌ CPU 性能与核心占用", "#f85149"},
        {"cpu NaN", [](HealthReport& r) { r.cpu.percent = std::nan(""); }, "▌ CPU 性能与核心占用", "#f85149"},
        {"memory 64.9", [](HealthReport& r) { r.mem.usedPercent = 64.9; }, "▌ 内存", "#3fb950"},
        {"memory 65", [](HealthReport& r) { r.mem.usedPercent = 65; }, "▌ 内存", "#d29922"},
        {"memory 85", [](HealthReport& r) { r.mem.usedPercent = 85; }, "▌ 内存", "#f85149"},
        {"disk 70", [](HealthReport& r) { r.disk.percent = 70; }, "▌ 系统卷空间", "#d29922"},
        {"disk 85", [](HealthReport& r) { r.disk.percent = 85; }, "▌ 系统卷空间", "#f85149"},
        {"gpu 59", [](HealthReport& r) { r.gpu.percent = 59; }, "▌ GPU 图形与实时显存", "#3fb950"},
        {"gpu 60", [](HealthReport& r) { r.gpu.percent = 60; }, "▌ GPU 图形与实时显存", "#d29922"},
        {"gpu 80", [](HealthReport& r) { r.gpu.percent = 80; }, "▌ GPU 图形与实时显存", "#f85149"},
        {"on battery 20", [](HealthReport& r) { r.battery->state = ChargingState::onBattery; r.battery->chargePercent = 20; },
         "▌ 电池电量与健康", "#f85149"},
        {"on battery 21", [](HealthReport& r) { r.battery->state = ChargingState::onBattery; r.battery->chargePercent = 21; },
         "▌ 电池电量与健康", "#3fb950"},
        {"charging 5", [](HealthReport& r) { r.battery->state = ChargingState::charging; r.battery->chargePercent = 5; },
         "▌ 电池电量与健康", "#3fb950"},
        {"plugged in 5", [](HealthReport& r) { r.battery->state = ChargingState::pluggedIn; r.battery->chargePercent = 5; },
         "▌ 电池电量与健康", "#3fb950"},
        {"network", [](HealthReport&) {}, "▌ 实时网络与带宽", "#58a6ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthReport report = fixtureReport();
        c.change(report);
        // Only this card is searched, because other cards use the same colours.
        const QString card = cardOf(page(report), QString::fromUtf8(c.card));
        ASSERT_FALSE(card.isEmpty());
        const QString colour = QString::fromLatin1(c.colour);
        EXPECT_TRUE(card.contains(QStringLiteral("<b style=\"color:") + colour + QStringLiteral("\">")));
        // The value and the meter must share one colour. The network card is the exception: it has
        // a fixed blue value and no meter, since a transfer rate has no full scale to fill.
        if (QString::fromUtf8(c.card) != QStringLiteral("▌ 实时网络与带宽"))
            EXPECT_TRUE(card.contains(QStringLiteral(";background:") + colour + QStringLiteral("\"></span>")));
        else
            EXPECT_FALSE(card.contains(QStringLiteral("class=\"meter\"")));
    }
}

TEST(HtmlReportPage, ScoreAndThermalColours) {
    LanguageScope zh(AppLanguage::zhHans);
    // Green starts at 80 and amber at 60; anything lower is red, negative totals included.
    const std::pair<int64_t, const char*> scores[] = {{100, "#3fb950"}, {80, "#3fb950"}, {79, "#d29922"},
                                                      {60, "#d29922"}, {59, "#f85149"}, {-3, "#f85149"}};
    for (const auto& [total, colour] : scores) {
        HealthReport report = fixtureReport();
        // Only the total changes while the grade text stays at B, so the colours are shown to
        // follow the number and not the grade.
        report.total = total;
        const QString document = page(report);
        const QString c = QString::fromLatin1(colour);
        // The same colour has to reach three places: the circle's border, the figure inside it and
        // the grade line.
        EXPECT_TRUE(document.contains(QStringLiteral("border: 3px solid ") + c + u';')) << total;
        EXPECT_TRUE(document.contains(QStringLiteral("font-weight: 800; color: ") + c + u';')) << total;
        EXPECT_TRUE(document.contains(QStringLiteral("font-size:14px;font-weight:700;color:") + c + QStringLiteral("\">B  (良好) · ")))
            << total;
        // The bracket after the number makes the match exact, so 100 cannot pass for a longer
        // figure. The total is printed as given: -3 is not raised to 0.
        EXPECT_TRUE(document.contains(QStringLiteral("<div class=\"score-circle\">") + QString::number(total) + u'<'));
    }
    // Serious and critical share red, so four levels map to three colours.
    const std::pair<ThermalPressureLevel, const char*> thermal[] = {{ThermalPressureLevel::nominal, "#3fb950"},
                                                                    {ThermalPressureLevel::fair, "#d29922"},
                                                                    {ThermalPressureLevel::serious, "#f85149"},
                                                                    {ThermalPressureLevel::critical, "#f85149"}};
    for (const auto& [level, colour] : thermal) {
        HealthReport report = fixtureReport();
        report.thermal = ThermalMetrics::status(level);
        // The title is resolved under the same LanguageScope as the page, so both sides are in one
        // language.
        EXPECT_TRUE(page(report).contains(QStringLiteral(" · <span style=\"color:") + QString::fromLatin1(colour) +
                                          QStringLiteral("\">") + report.thermal.title.resolved() + QStringLiteral("</span>")))
            << rawValue(level).toStdString();
    }
}

TEST(HtmlReportPage, MissingPartsAndEdgeValues) {
    LanguageScope zh(AppLanguage::zhHans);
    // Each case changes one aspect of a fresh fixture report, then lists texts the page must
    // contain and texts it must not.
    struct Case {
        const char* name;
        std::function<void(HealthReport&)> change;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The GPU memory unit is chosen before rounding: 1023.6 is below 1024, so it stays in MB and
    // rounds to "1024 MB", while 1024 itself becomes "1.00 GB". Compressed memory stays in MB even
    // at 2048. Meter widths keep the shortest digits that give back the same double, so 0.1 + 0.2
    // prints all of 0.30000000000000004, while a whole 42 still gets its ".0".
    const Case cases[] = {
        {"no battery", [](HealthReport& r) { r.battery.reset(); }, {}, {"▌ 电池电量与健康"}},
        {"no cycle count", [](HealthReport& r) { r.battery->cycleCount.reset(); }, {"电池健康 良好 · 充电次数 –"}, {}},
        {"no GPU model", [](HealthReport& r) { r.gpu = GPUSnapshot(0, 0, QString()); },
         {"<div class=\"sub-text\">GPU</div>", "GPU 负载: 0% · 显存: 0 MB", "<span style=\"width:0%;"}, {}},
        {"GPU memory 1023.6", [](HealthReport& r) { r.gpu.memoryMB = 1023.6; }, {"显存: 1024 MB"}, {}},
        {"GPU memory 1024", [](HealthReport& r) { r.gpu.memoryMB = 1024; }, {"显存: 1.00 GB"}, {}},
        {"compressed 2048", [](HealthReport& r) { r.mem.compressedMB = 2048; }, {"压缩池: 2048 MB"}, {}},
        {"cpu exactly 42", [](HealthReport& r) { r.cpu.percent = 42; }, {"width:42.0%;", ">42.0%</b>"}, {}},
        {"cpu 37.25", [](HealthReport& r) { r.cpu.percent = 37.25; }, {"width:37.25%;"}, {}},
        {"memory 0.1 + 0.2", [](HealthReport& r) { r.mem.usedPercent = 0.1 + 0.2; }, {"width:0.30000000000000004%;"}, {}},
        {"unreadable figures",
         [inf](HealthReport& r) {
             r.cpu.percent = std::nan("");
             // Only the unreadable average turns into a dash; the 5 and 15 minute values beside it
             // are still shown.
             r.cpu.load1 = inf;
             r.mem.usedPercent = -inf;
             r.disk.freeGB = std::nan("");
             // Rates that are not finite read as 0 KB/s, unlike percentages and sizes, which show
             // a dash.
             r.disk.ioRate = DiskIORate(inf, inf);
             r.net = NetRate{inf, std::nan("")};
             r.topCPU.front().cpu = std::nan("");
             // No expected text is listed for this cell or the disk rate below; the search for nan
             // and inf after each case covers them.
             r.topMEM.front().footprintMB = inf;
             r.topDISK.front().diskBytesPerSec = inf;
         },
         {"width:0.0%;", "UNIX 队列负载均值 (1/5/15分): – / 3.25 / 4.00", "可用余量: – GB", "读 0 KB/s · 写 0 KB/s",
          "↓ 0 KB/s  ↑ 0 KB/s", "<b style=\"color:#58a6ff\">–</b>"},
         {}},
        {"empty tables",
         [](HealthReport& r) {
             r.topCPU.clear();
             r.topMEM.clear();
             r.topDISK.clear();
             // All four tables have to be empty, because the check for a missing code tag looks
             // for a PID cell anywhere on the page.
             r.topNET.clear();
         },
         {"<tbody></tbody>"}, {"<code>"}},
        {"no per-app network", [](HealthReport& r) { r.netApps.clear(); }, {"<div class=\"sub-text\">网络</div>"}, {"用网最多"}},
        {"system services first",
         [](HealthReport& r) { std::swap(r.netApps[0], r.netApps[1]); },
         {"用网最多: 系统服务 (430 KB/s)"}, {"#system-services"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealthReport report = fixtureReport();
        c.change(report);
        const QString document = page(report);
        for (const char* text : c.present) EXPECT_TRUE(document.contains(QString::fromUtf8(text))) << text;
        for (const char* text : c.absent) EXPECT_FALSE(document.contains(QString::fromUtf8(text))) << text;
        // Word boundaries keep ordinary words such as "info" from matching, and ignoring case also
        // catches "NaN". Being static, the pattern is built once for all cases.
        static const QRegularExpression nonFinite(QStringLiteral("\\b(nan|inf)\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(document.contains(nonFinite));
    }

    // Removes every optional part at once, to check that the remaining blocks still join up
    // without gaps or stray markup.
    HealthReport bare = fixtureReport();
    bare.battery.reset();
    bare.topCPU.clear();
    bare.topMEM.clear();
    bare.topDISK.clear();
    bare.topNET.clear();
    const QString document = page(bare);
    // CPU, memory, disk, GPU and network remain once the battery card is gone.
    EXPECT_EQ(count(document, QStringLiteral("<div class=\"card\">")), 5);
    EXPECT_EQ(count(document, QStringLiteral("<tbody></tbody>")), 2);  // CPU and memory have no placeholder
    // These two belong to the disk and network tables. The column span of 5 matches their five
    // headings, so adding a column means changing it as well.
    EXPECT_EQ(count(document, QStringLiteral("<tr><td colspan=\"5\" style=\"text-align:center;color:#8b949e;padding:16px\">"
                                             "暂无活跃进程</td></tr>")),
              2);
    // The grid ends with the network card, and the last table is followed by the footer alone.
    EXPECT_TRUE(document.contains(QStringLiteral("</div>\n    </div>\n</div>\n\n<div class=\"section\">")));
    EXPECT_TRUE(document.contains(QStringLiteral("</table>\n</div>\n\n<footer>")));
    EXPECT_TRUE(document.contains(kNoEventsZh));
}

TEST(HtmlReportPage, TablesKeepTheirOrderAndCells) {
    LanguageScope zh(AppLanguage::zhHans);
    const QString document = page(fixtureReport());
    // The search runs on into the start of the second row, which pins the row order as well as the
    // cells.
    EXPECT_TRUE(document.contains(
        QStringLiteral("<tbody><tr><td><code>4211</code></td><td>alice</td><td><b style=\"color:#58a6ff\">63.4%</b></td>"
                       "<td>9.8%</td><td>Firefox</td></tr><tr><td><code>5120</code></td>")));
    // The memory cell joins two fields of the row: the footprint in MB and, in brackets, the share
    // of memory.
    EXPECT_TRUE(document.contains(QStringLiteral("<td>8.0%</td><td><b style=\"color:#d2a8ff\">835.2 MB (5.1%)</b></td><td>Code</td>")));
    // The fixture's 12.0 * 1048576 bytes per second come out as 12.0 MB/s; the value's colour
    // differs from table to table.
    EXPECT_TRUE(document.contains(QStringLiteral("<td><b style=\"color:#58a6ff\">12.0 MB/s</b></td><td>0.3%</td><td>rsync</td>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<td><b style=\"color:#3fb950\">2.0 MB/s</b></td><td>9.8%</td><td>Firefox</td>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<thead><tr><th>PID</th><th>用户</th><th>磁盘读写</th><th>内存%</th><th>进程名称</th></tr></thead>")));
    const qsizetype cpu = document.indexOf(QStringLiteral("🔥 Top CPU"));
    const qsizetype mem = document.indexOf(QStringLiteral("🧠 Top 内存"));
    const qsizetype disk = document.indexOf(QStringLiteral("💾 Top 磁盘"));
    const qsizetype net = document.indexOf(QStringLiteral("🌐 Top 网络"));
    // A missing heading has index -1 and breaks the chain, so this also proves that all four
    // tables exist.
    EXPECT_TRUE(cpu > 0 && cpu < mem && mem < disk && disk < net);
}

TEST(HtmlReportPage, NumbersIgnoreTheUserLocale) {
    LanguageScope de(AppLanguage::de);
    // A default-constructed QLocale is a copy of the current default, kept here to be restored
    // afterwards.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The returned pointer refers to storage that a later setlocale call may overwrite, so the
    // name is copied into a string.
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // If the locale is missing, the call fails and changes nothing; only the Qt default is then
    // German. Both are set because Qt's locale-aware formatting and the C library take their
    // decimal sign from different places.
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // where installed
    const QString document = page(fixtureReport());
    // Both locales are process-wide, so they are put back before the checks and do not leak into
    // later tests.
    std::setlocale(LC_ALL, cLocale.c_str());
    QLocale::setDefault(previous);
    // CSS accepts only a point as decimal sign; with "42,0%" the browser would drop the width
    // declaration.
    EXPECT_TRUE(document.contains(QStringLiteral("width:42.0%;")));
    EXPECT_TRUE(document.contains(QStringLiteral(">42.0%</b>")));
    EXPECT_TRUE(document.contains(QStringLiteral("2.50 / 3.25 / 4.00")));
    EXPECT_FALSE(document.contains(QStringLiteral("42,0")));
}

TEST(HtmlEscape, ReplacesTheFiveCharactersAmpersandFirst) {
    using ZQViviviEngine::htmlEscape;
    // The ampersand has to go first: replaced last, it would turn a fresh "&lt;" into "&amp;lt;".
    EXPECT_EQ(htmlEscape(QStringLiteral("<a href=\"x\">Tom & Jerry's</a>")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"));
    // Text must therefore be escaped exactly once on its way into the page.
    EXPECT_EQ(htmlEscape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));  // not idempotent
    EXPECT_EQ(htmlEscape(QStringLiteral("中文 · plain")), QStringLiteral("中文 · plain"));
    EXPECT_EQ(htmlEscape(QString()), QString());
}

TEST(ReportFormat, FixedTextsNeverShowNanOrInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ReportFormat::percent(42.57), QStringLiteral("42.6%"));
    // Visible figures use the missing-value text, whereas a meter width must remain a number that
    // CSS can read and so falls back to "0.0".
    EXPECT_EQ(ReportFormat::percent(std::nan("")), ReportFormat::missing);
    EXPECT_EQ(ReportFormat::fixed(-inf, 2), ReportFormat::missing);
    EXPECT_EQ(ReportFormat::meterWidth(42), QStringLiteral("42.0"));
    // The width is not limited to 0 to 100: negative and huge values pass through, the latter in
    // exponent form.
    EXPECT_EQ(ReportFormat::meterWidth(-0.5), QStringLiteral("-0.5"));
    EXPECT_EQ(ReportFormat::meterWidth(1e21), QStringLiteral("1e+21"));
    EXPECT_EQ(ReportFormat::meterWidth(inf), QStringLiteral("0.0"));
    EXPECT_EQ(ReportFormat::meterWidth(std::nan("")), QStringLiteral("0.0"));
}

TEST(AppVersionHelper, VersionTextsAndTheirFallbacks) {
    using namespace AppVersionHelper;
    EXPECT_EQ(shortVersion(QVariantMap{{shortVersionKey, QStringLiteral("2.3")}}), QStringLiteral("2.3"));
    // The two lookups treat an empty string differently: the short version returns it as it is,
    // while the build version replaces it with "1".
    EXPECT_EQ(shortVersion(QVariantMap{{shortVersionKey, QString()}}), QString());  // present, even empty
    // QVariant could convert 7 to text, so this default shows that only a stored string is
    // accepted.
    EXPECT_EQ(shortVersion(QVariantMap{{shortVersionKey, 7}}), QStringLiteral("0.0.1"));
    EXPECT_EQ(shortVersion(QVariantMap{}), QStringLiteral("0.0.1"));
    EXPECT_EQ(buildVersion(QVariantMap{{buildVersionKey, QStringLiteral("451")}}), QStringLiteral("451"));
    EXPECT_EQ(buildVersion(QVariantMap{{buildVersionKey, QString()}}), QStringLiteral("1"));
    EXPECT_EQ(buildVersion(QVariantMap{{buildVersionKey, 451}}), QStringLiteral("1"));
    EXPECT_EQ(buildVersion(QVariantMap{}), QStringLiteral("1"));
    EXPECT_EQ(shortVersion(), QStringLiteral(VANTORIX_PROJECT_VERSION));

    platform::FakeSystemStats system;
    system.setOsName(QStringLiteral("Debian GNU/Linux"));
    system.setOsVersion(QStringLiteral("12"));
    EXPECT_EQ(osVersion(system), QStringLiteral("Debian GNU/Linux 12"));
    system.setOsVersion(QString());
    // Without a version the name stands alone, with no trailing space.
    EXPECT_EQ(osVersion(system), QStringLiteral("Debian GNU/Linux"));
    // This overload reads the real machine, so only properties that hold on any test host can be
    // checked.
    EXPECT_FALSE(osVersion().isEmpty());
    EXPECT_FALSE(osVersion().contains(QStringLiteral("macOS")));
}

TEST(ReportSaving, WritesAtomicallyAndTellsTheOutcome) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // Into a folder that does not exist: failure, and no folder appears.
    const QString missingFolder = dir.path() + QStringLiteral("/no/such/folder");
    const HTMLReportSaveResult missing = ReportSaving::write(missingFolder + QStringLiteral("/r.html"), QStringLiteral("x"));
    EXPECT_FALSE(missing.written);
    // std::get throws if the message is not in key form, which fails the test just as a wrong key
    // would.
    const auto& failure = std::get<LocalizedText::Key>(missing.message.form());
    EXPECT_EQ(failure.key, QStringLiteral("写入报告失败: %@"));
    // An assertion rather than an expectation, because the next line indexes the first argument.
    ASSERT_EQ(failure.args.size(), 1u);
    EXPECT_FALSE(std::get<QString>(failure.args[0].value()).isEmpty());
    // Looking for the topmost missing folder shows that not even part of the path was created.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/no")));

    // A name with spaces and Chinese letters; the message shows the path as it is.
    const QString path = dir.path() + QStringLiteral("/体检 报告 #1.html");
    // Each of these characters takes three bytes in UTF-8, so the file holds 15,007 bytes for
    // 5,007 characters. Confusing the two lengths would cut off the end, where the closing tag
    // stands.
    const QString longText = QString(5000, u'长') + QStringLiteral("</html>");
    const HTMLReportSaveResult saved = ReportSaving::write(path, longText);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.message, LocalizedText::key(QStringLiteral("报告已导出至: %@"), {LocalizedArg::string(path)}));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));  // no byte-order mark
    EXPECT_EQ(QString::fromUtf8(bytes), longText);
    written.close();

    // Saving over it replaces it completely.
    EXPECT_TRUE(ReportSaving::write(path, QStringLiteral("short")).written);
    // Any of the longer earlier content left behind would show up after the short text.
    EXPECT_EQ(readText(path), QStringLiteral("short"));

    // A destination that cannot be replaced stays as it was, and no temporary file is left.
    const QString folder = dir.path() + QStringLiteral("/taken.html");
    // A folder under the target name is something a file cannot replace, which forces the final
    // step of the save to fail.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(ReportSaving::write(folder, QStringLiteral("x")).written);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
    // noticed. The folder itself does not appear, since only files are asked for.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("体检 报告 #1.html")});

    EXPECT_FALSE(ReportSaving::write(QString(), QStringLiteral("x")).written);
}

TEST(ReportSaving, SavesInTheLanguageOfTheCallingThread) {
    LanguageScope scope(AppLanguage::zhHans);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Captured while Chinese is selected; the switch to English on the next line must not affect
    // work run through this context.
    const L10n::Runner chinese = scope.engine().captureContext();
    scope.engine().select(AppLanguage::en);

    // The export queue runs the write in the context captured when the user asked.
    const QString path = dir.path() + QStringLiteral("/zh.html");
    // Written by the worker and read only after join(), which orders the two accesses, so no lock
    // is needed.
    HTMLReportSaveResult result;
    std::thread worker([&] {
        chinese([&] { result = ZQViviviEngine::saveHTMLReport(path, fixtureReport(), fixtureEvents(), fixtureSnapshot(),
                                                               fixtureMachine()); });
    });
    worker.join();
    ASSERT_TRUE(result.written);
    const QString saved = readText(path);
    EXPECT_TRUE(saved.contains(QStringLiteral("<html lang=\"zh-CN\">")));
    // The history title is checked as well as the lang attribute, since every part of the page has
    // to follow the captured language.
    EXPECT_TRUE(saved.contains(QStringLiteral("历史诊断报告")));
    EXPECT_FALSE(saved.contains(QStringLiteral("History Report")));

    // Without a context of its own the thread takes the language selected now; the message
    // resolves when shown, in the language of that moment.
    const QString english = dir.path() + QStringLiteral("/en.html");
    result = ZQViviviEngine::saveHTMLReport(english, fixtureReport(), {}, std::nullopt, fixtureMachine());
    ASSERT_TRUE(result.written);
    EXPECT_TRUE(readText(english).contains(QStringLiteral("<html lang=\"en\">")));
    EXPECT_EQ(result.message.resolved(), QStringLiteral("Report exported to: ") + english);
}

TEST(ReportSaving, SuggestedFileNameIsGregorianWithAsciiDigits) {
    const QLocale previous;
    // These locales bring their own digits or calendars, which would change the name if it were
    // formatted with the user's locale.
    for (const QLocale& user : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                                QLocale(QLocale::Thai, QLocale::Thailand), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(user);
        // local() returns UTC, here 06:05:59, so 14-05 shows that the name uses local time, which
        // the fixtures set to Shanghai. The 59 seconds are dropped, not rounded up.
        EXPECT_EQ(ReportSaving::suggestedFileName(local(2026, 3, 7, 14, 5, 59)), QStringLiteral("zq-vantorix_2026-03-07_14-05.html"))
            << user.name().toStdString();
    }
    QLocale::setDefault(previous);
}
