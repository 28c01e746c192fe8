// The document around the cards and tables: head, style sheet, header and footer.

#include "report/ReportPage.h"

#include "report/AppVersionHelper.h"
#include "report/HtmlEscape.h"

#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "platform/Platform.h"
#include "platform/SystemStats.h"

using ZQViviviEngine::htmlEscape;

// Reads the host name and system version at each call, so a default argument of live() describes
// the machine at the moment of rendering.
ReportMachine ReportMachine::live() {
    platform::SystemStats* system = platform::livePlatform().system;
    // Without a system source the host name stays empty, and osVersion() finds no source either
    // and gives its own fallback.
    if (!system) return {QString(), AppVersionHelper::osVersion()};
    return {system->hostName(), AppVersionHelper::osVersion(*system)};
}

namespace ReportPage {

// The lower limit belongs to the better colour: 80 is green, 79 and 60 are yellow, 59 is red.
QString scoreColour(int64_t total) {
    if (total >= 80) return green;
    if (total >= 60) return yellow;
    return red;
}

// The switch has no default, so a compiler that checks enum switches can point out a level added
// later. Until it gets a case, such a level would be red like the two worst ones.
QString thermalColour(ThermalPressureLevel level) {
    switch (level) {
    case ThermalPressureLevel::nominal: return green;
    case ThermalPressureLevel::fair: return yellow;
    case ThermalPressureLevel::serious:
    case ThermalPressureLevel::critical: break;
    }
    return red;
}

namespace {

// The parameter hides the function of the same name and already holds a colour. It is inserted
// twice, for the ring of the score circle and for the number inside it, and unescaped, so it must
// be a plain CSS colour.
QString styleSheet(const QString& scoreColour) {
    // The pieces are joined with + and not filled in through arg(), so percent signs such as "50%"
    // stay literal. The class names are shared with the markup: renaming "card", "meter",
    // "stat-line", "sub-text" or "section" here means renaming it in the cards and tables too. The
    // table rules expect the table directly inside div.section and the process name in the last
    // cell; a column added after the name would take over the wrapping.
    return QStringLiteral(
               ":root {\n"
               "    --bg: #0d1117; --card: #161b22; --border: #30363d; --text: #c9d1d9; --text-bright: #f0f6fc;\n"
               "    --accent: #58a6ff; --green: #3fb950; --yellow: #d29922; --red: #f85149;\n"
               "}\n"
               "* { box-sizing: border-box; }\n"
               "body { font-family: -apple-system, BlinkMacSystemFont, \"SF Pro\", \"Segoe UI\", Roboto, sans-serif; "
               "margin: 0; background: var(--bg); color: var(--text); padding-bottom: 40px; }\n"
               "header { background: #161b22; border-bottom: 1px solid var(--border); padding: 18px 32px; display: flex; "
               "justify-content: space-between; align-items: center; }\n"
               ".logo-box { display: flex; align-items: center; gap: 12px; }\n"
               ".logo-box h1 { margin: 0; font-size: 20px; color: var(--text-bright); display: flex; align-items: center; "
               "gap: 8px; }\n"
               ".badge { font-size: 11px; background: rgba(88,166,255,0.15); color: var(--accent); padding: 3px 8px; "
               "border-radius: 6px; font-weight: 600; }\n"
               ".host-info { font-size: 12px; color: #8b949e; margin-top: 4px; }\n"
               ".header-score { display: flex; align-items: center; gap: 12px; }\n"
               ".score-circle { width: 56px; height: 56px; border-radius: 50%; border: 3px solid ") +
           scoreColour +
           QStringLiteral("; display: flex; align-items: center; justify-content: center; font-size: 20px; "
                          "font-weight: 800; color: ") +
           scoreColour +
           QStringLiteral(
               "; background: rgba(0,0,0,0.2); }\n"
               ".grid { display: grid; grid-template-columns: repeat(auto-fit, minmax(280px, 1fr)); gap: 16px; "
               "margin: 24px 32px; }\n"
               ".card { background: var(--card); border: 1px solid var(--border); border-radius: 12px; padding: 20px; }\n"
               ".card h2 { margin: 0 0 10px 0; font-size: 13px; color: var(--accent); text-transform: uppercase; "
               "letter-spacing: 0.5px; }\n"
               ".meter { height: 8px; background: #21262d; border-radius: 4px; overflow: hidden; margin: 12px 0; }\n"
               ".meter > span { display: block; height: 100%; border-radius: 4px; }\n"
               ".stat-line { display: flex; justify-content: space-between; font-size: 13px; margin-bottom: 6px; }\n"
               // A figure and its unit stay on one line; the label beside them wraps instead.
               ".stat-line > b { white-space: nowrap; }\n"
               ".sub-text { font-size: 12px; color: #8b949e; margin-top: 6px; }\n"
               ".section { margin: 24px 32px; }\n"
               ".section-title { font-size: 15px; font-weight: 600; color: var(--text-bright); margin-bottom: 12px; }\n"
               "table { width: 100%; border-collapse: collapse; font-size: 12px; background: var(--card); border: 1px "
               "solid var(--border); border-radius: 8px; overflow: hidden; }\n"
               "th, td { padding: 10px 14px; text-align: left; border-bottom: 1px solid var(--border); }\n"
               "th { background: #161b22; color: #8b949e; font-size: 11px; text-transform: uppercase; font-weight: 600; }\n"
               "tr:last-child td { border-bottom: none; }\n"
               // A process table keeps its figures and headers on one line and wraps a long name in
               // its own cell, so that no name widens the table past the page.
               "div.section > table th, div.section > table td { white-space: nowrap; }\n"
               "div.section > table td:last-child { white-space: normal; overflow-wrap: anywhere; }\n"
               "footer { margin-top: 40px; text-align: center; font-size: 12px; color: #6e7681; }\n"
               "@media print {\n"
               "    body { background: #fff; color: #000; }\n"
               "    .card, table { border-color: #ddd; background: #fff; }\n"
               "    th { background: #f0f0f0; }\n"
               "}\n");
}

// Every text that can hold outside or translated characters is escaped where it enters the markup.
// `lagSummary` is therefore expected as plain text; entities in it would show up literally.
QString header(const HealthReport& report, const QString& lagSummary, const ReportMachine& machine) {
    // Holds a colour, not a number. It comes from the same total as the circle's colour in the
    // style sheet, so the grade and the circle match.
    const QString score = scoreColour(report.total);
    // The host name and the versions go in raw, and the finished line is escaped once below.
    // Escaping them here as well would turn "&" into "&amp;amp;".
    const QString hostLine = L(QStringLiteral("主机: %@ · %@ · 采样时间: %@"),
                               {LocalizedArg::string(machine.hostName), LocalizedArg::string(machine.osVersion),
                                LocalizedArg::string(report.timestamp)});
    // The arguments follow the order of the placeholders: CPU, memory, swap, disk. All four are
    // numbers, so a swapped pair would go unnoticed by the compiler.
    const QString scores = L(QStringLiteral("CPU %@ · 内存压力 %@ · Swap %@ · 磁盘 %@"),
                             {LocalizedArg::string(QString::number(report.cpuScore)),
                              LocalizedArg::string(QString::number(report.memScore)),
                              LocalizedArg::string(QString::number(report.swapScore)),
                              LocalizedArg::string(QString::number(report.diskScore))});
    // The grade serves as a text key and is looked up before it is escaped. The thermal title sits
    // inside the grade's element but has its own span, so its colour replaces the grade's: a green
    // grade can stand beside a red thermal state. The total is written as digits only and needs no
    // escaping.
    return QStringLiteral("<header>\n"
                          "    <div class=\"logo-box\">\n"
                          "        <div>\n"
                          "            <h1>Vantorix <span class=\"badge\">") +
           htmlEscape(L(QStringLiteral("Ostrawen · 衡澜性能体检综合报告"))) +
           QStringLiteral("</span></h1>\n"
                          "            <div class=\"host-info\">") +
           htmlEscape(hostLine) +
           QStringLiteral("</div>\n"
                          "        </div>\n"
                          "    </div>\n"
                          "    <div class=\"header-score\">\n"
                          "        <div style=\"text-align:right\">\n"
                          "            <div style=\"font-size:12px;color:#8b949e\">") +
           htmlEscape(L(QStringLiteral("综合评级"))) +
           QStringLiteral("</div>\n"
                          "            <div style=\"font-size:14px;font-weight:700;color:") +
           score + QStringLiteral("\">") + htmlEscape(L(report.grade)) + QStringLiteral(" · <span style=\"color:") +
           thermalColour(report.thermal.level) + QStringLiteral("\">") + htmlEscape(report.thermal.title.resolved()) +
           QStringLiteral("</span></div>\n"
                          "            <div style=\"font-size:11px;color:#8b949e\">") +
           htmlEscape(scores) +
           QStringLiteral("</div>\n"
                          "            <div style=\"font-size:11px;color:#8b949e\">") +
           htmlEscape(lagSummary) +
           QStringLiteral("</div>\n"
                          "        </div>\n"
                          "        <div class=\"score-circle\">") +
           QString::number(report.total) +
           QStringLiteral("</div>\n"
                          "    </div>\n"
                          "</header>\n");
}

}  // namespace

// The two text parameters are treated differently: `lagSummary` is plain text and gets escaped in
// the header, while `historySection` is finished markup and goes in unchanged. The language
// attribute and the texts are looked up as the page is built, so a caller that needs a single
// language throughout must hold a language snapshot around the call, as saveHTMLReport does.
QString render(const HealthReport& report, const QString& lagSummary, const QString& historySection,
               const ReportMachine& machine) {
    QString page;
    // Only a starting capacity that saves repeated reallocation; a page with long tables may still
    // outgrow it.
    page.reserve(16384 + historySection.size());
    // The charset declaration comes before the title, so the browser knows the encoding when it
    // reaches the first translated text. The file must then really be written as UTF-8.
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + htmlEscape(L10n::shared().htmlLang()) +
            QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"/>\n<title>") +
            htmlEscape(L(QStringLiteral("Vantorix 体检报告 · Ostrawen"))) + QStringLiteral("</title>\n<style>\n") +
            styleSheet(scoreColour(report.total)) + QStringLiteral("</style>\n</head>\n<body>\n");
    // From here the order of the appends is the order on the page: header, cards, process tables,
    // then the history if there is one, and the footer.
    page += header(report, lagSummary, machine);
    page += u'\n';
    page += cardGrid(report);
    page += u'\n';
    page += processTables(report);
    // An empty section means a report without history; the tables are then followed directly by
    // the footer, with no empty container between them.
    if (!historySection.isEmpty()) {
        page += u'\n';
        page += historySection;
        page += u'\n';
    }
    // Closes the body and html elements opened at the top, so nothing may be appended after it.
    // The text ends without a line break.
    page += QStringLiteral("\n<footer><div>") +
            htmlEscape(L(QStringLiteral("Vantorix · Ostrawen · 报告在本机生成，不会上传"))) +
            QStringLiteral("</div></footer>\n</body>\n</html>");
    return page;
}

}  // namespace ReportPage
