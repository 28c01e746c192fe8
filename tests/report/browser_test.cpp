// The full report as a real browser reads it: headless Chromium dumps the DOM it built from the
// file and takes a screenshot (build/<type>/test-output/report_browser.png) for a person to look at.
// Chromium is required: CI installs it (scripts/setup.sh), so a missing browser fails the test.

#include "report/HtmlReport.h"
#include "report/support/ReportFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace report_testing;

namespace {

QString chromium() {
    const QString configured = qEnvironmentVariable("VANTORIX_CHROMIUM");
    if (!configured.isEmpty()) return configured;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name)); !path.isEmpty()) return path;
    return QString();
}

struct BrowserRun {
    bool ok = false;
    QString output;
    QString error;
};

// One headless run with a fresh profile; nothing reaches the network.
BrowserRun runBrowser(const QString& browser, const QStringList& mode, const QString& file) {
    QTemporaryDir profile;
    QProcess process;
    process.setProgram(browser);
    process.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                     QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                     QStringLiteral("--disable-background-networking"),
                                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                                     QStringLiteral("--user-data-dir=") + profile.path()} +
                         mode + QStringList{QUrl::fromLocalFile(file).toString()});
    process.start();
    if (!process.waitForStarted(10000)) return {false, QString(), QStringLiteral("could not start ") + browser};
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        return {false, QString(), QStringLiteral("timed out")};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

int count(const QString& text, const QString& what) { return static_cast<int>(text.count(what)); }

// 300 characters without a space.
QString longName() {
    QString name;
    while (name.size() < 300) name += QStringLiteral("VeryLongHelperProcessName");
    return name.left(300);
}

// The report with a script after its body that writes what it finds wrong with the layout into a
// <pre id="layout">, or "fits". The report itself carries no script: this copy is the test's own.
QString withLayoutProbe(QString html) {
    static const QString probe = QStringLiteral(R"(<script>
(() => {
  const wrong = [];
  const page = document.documentElement;
  if (page.scrollWidth > page.clientWidth) wrong.push(`page ${page.scrollWidth} > ${page.clientWidth}`);
  const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el);
    return new Set(Array.from(r.getClientRects(), (q) => Math.round(q.top))).size; };
  document.querySelectorAll("div.section").forEach((section, i) => {
    const table = section.querySelector("table");
    if (table.getBoundingClientRect().right > section.getBoundingClientRect().right + 0.5)
      wrong.push(`table ${i} wider than its section`);
    table.querySelectorAll("th").forEach((th) => { if (lines(th) > 1) wrong.push(`header "${th.textContent}" wraps`); });
    table.querySelectorAll("tbody tr").forEach((tr) => {
      Array.from(tr.cells).forEach((td, c) => {
        if (c < tr.cells.length - 1 && lines(td) > 1) wrong.push(`cell "${td.textContent}" wraps`);
        if (td.scrollWidth > td.clientWidth + 1) wrong.push(`cell "${td.textContent.slice(0, 20)}" overflows`);
      });
    });
  });
  document.querySelectorAll(".stat-line > b").forEach((b) => { if (lines(b) > 1) wrong.push(`figure "${b.textContent}" wraps`); });
  const out = document.createElement("pre");
  out.id = "layout";
  out.textContent = wrong.length ? wrong.join("; ") : "fits";
  document.body.appendChild(out);
})();
</script>)");
    return html.replace(QStringLiteral("</body>"), probe + QStringLiteral("</body>"));
}

// What the layout probe finds wrong with `html` in a window `width` wide, or "fits".
std::string layoutFacts(const QString& browser, const QString& html, const QString& name, int width) {
    const QString measured = writeOutput(name, withLayoutProbe(html));
    const BrowserRun probe = runBrowser(
        browser, {QStringLiteral("--window-size=%1,1600").arg(width), QStringLiteral("--dump-dom")}, measured);
    if (!probe.ok) return "the browser failed: " + probe.error.toStdString();
    static const QRegularExpression result(QStringLiteral("<pre id=\"layout\">(.*?)</pre>"));
    const QString facts = result.match(probe.output).captured(1);
    return facts.isEmpty() ? std::string("the layout probe did not run") : facts.toStdString();
}

QString browserOrFail() {
    const QString browser = chromium();
    EXPECT_FALSE(browser.isEmpty()) << "Chromium not found: run scripts/setup.sh (Debian package chromium) "
                                       "or set VANTORIX_CHROMIUM";
    return browser;
}

// The browser runs as a child process, which wants a Qt application.
class ReportInBrowser : public ::testing::Test {
    int argc_ = 1;
    char name_[20] = "report_browser_test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

}  // namespace

TEST_F(ReportInBrowser, ChromiumBuildsTheExpectedPage) {

    const QString browser = browserOrFail();
    ASSERT_FALSE(browser.isEmpty());

    LanguageScope zh(AppLanguage::zhHans);
    // A name with no place to break it, at the CPU table's end and in the network table beside an
    // idle "0 KB/s".
    HealthReport report = fixtureReport();
    report.topCPU.back().displayName = longName();
    report.topNET.back().displayName = longName();
    report.topNET.back().netBytesPerSec = 0;
    const QString html = ZQViviviEngine::generateHTMLReport(report, fixtureEvents(), fixtureSnapshot(), fixtureMachine());
    const QString file = writeOutput(QStringLiteral("report_browser.html"), html);

    const BrowserRun dump = runBrowser(browser, {QStringLiteral("--dump-dom")}, file);
    ASSERT_TRUE(dump.ok) << dump.error.toStdString();
    const QString dom = dump.output;
    writeOutput(QStringLiteral("report_browser_dom.html"), dom);

    EXPECT_EQ(count(dom, QStringLiteral("<script")), 0);
    // The hostile process name stays text: escaped in the serialised DOM, never an element.
    EXPECT_EQ(count(dom, QStringLiteral("<img")), 0);
    EXPECT_GE(count(dom, QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")), 3);  // table, headline, culprit

    EXPECT_EQ(count(dom, QStringLiteral("<div class=\"card\">")), 6);
    for (const char* title : {"▌ CPU 性能与核心占用", "▌ 内存", "▌ 系统卷空间", "▌ GPU 图形与实时显存",
                              "▌ 实时网络与带宽", "▌ 电池电量与健康"})
        EXPECT_TRUE(dom.contains(QStringLiteral("<h2>") + QString::fromUtf8(title) + QStringLiteral("</h2>"))) << title;

    // The four process tables, then the history's event table, each with its rows.
    static const QRegularExpression tbody(QStringLiteral("<tbody>(.*?)</tbody>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    std::vector<int> rows;
    for (auto it = tbody.globalMatch(dom); it.hasNext();) rows.push_back(count(it.next().captured(1), QStringLiteral("<tr>")));
    EXPECT_EQ(rows, (std::vector<int>{3, 3, 1, 2, 3}));
    EXPECT_EQ(count(dom, QStringLiteral("<div class=\"section-title\">")), 4);

    // Two covered stretches: a peak and an average line each, inside the chart.
    EXPECT_EQ(count(dom, QStringLiteral("<polyline ")), 4);
    EXPECT_EQ(count(dom, QStringLiteral("stroke=\"#8b6ccf\"")), 2);
    EXPECT_EQ(count(dom, QStringLiteral("stroke=\"#16a0bd\"")), 2);
    EXPECT_TRUE(dom.contains(QStringLiteral("<section class=\"section historical-timeline\">")));
    // The events, newest first.
    const qsizetype newest = dom.indexOf(QStringLiteral("<td>2026年12月13日 22:45:30</td>"));
    const qsizetype oldest = dom.indexOf(QStringLiteral("<td>2026年12月11日 09:05:07</td>"));
    EXPECT_TRUE(newest > 0 && newest < oldest);

    // The page as laid out in a narrow window: no horizontal scroll, the process tables inside their
    // sections, headers and figures on one line, the long name wrapped inside its cell.
    EXPECT_EQ(layoutFacts(browser, html, QStringLiteral("report_browser_layout.html"), 820), "fits");

    const QString screenshot = QStringLiteral(VANTORIX_TEST_OUTPUT "/report_browser.png");
    QFile::remove(screenshot);
    const BrowserRun shot = runBrowser(
        browser,
        {QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=1280,2400"), QStringLiteral("--screenshot=") + screenshot},
        file);
    ASSERT_TRUE(shot.ok) << shot.error.toStdString();
    EXPECT_GT(QFileInfo(screenshot).size(), 20000);
}

// A full-width window in the languages whose labels run longest: every figure with its unit (the
// network's "↓ 1.2 MB/s  ↑ 0 KB/s" too) on one line.
TEST_F(ReportInBrowser, FiguresStayOnOneLineInEveryLanguage) {
    const QString browser = browserOrFail();
    ASSERT_FALSE(browser.isEmpty());
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::de, AppLanguage::ja}) {
        LanguageScope scope(language);
        HealthReport report = fixtureReport();
        report.net.uploadBytesPerSec = 0;
        const QString html = ZQViviviEngine::generateHTMLReport(report, fixtureEvents(), fixtureSnapshot(), fixtureMachine());
        EXPECT_EQ(layoutFacts(browser, html, QStringLiteral("report_browser_layout_%1.html").arg(rawValue(language)), 1280),
                  "fits")
            << rawValue(language).toStdString();
    }
}
