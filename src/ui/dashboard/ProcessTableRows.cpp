/*
 * Works out which rows the process table lists and what their cells say, without touching a
 * widget. The report's current search matches and its four top lists are merged, with each family
 * taken once, passed through KeepTest and then sorted and capped by ProcessTableLogic. The same
 * test, built without pinned apps, answers whether anything running matches the search. The name
 * to pin is chosen from the report's matches or, failing these, from the rows as listed.
 */
#include "ui/dashboard/ProcessTableRows.h"

#include "processes/PinnedAppsLogic.h"

#include "localization/LocalizedText.h"

#include <algorithm>
#include <cmath>

namespace ProcessTableRows {

std::vector<ZQWatchedAppInfo> visiblePinnedApps(const std::vector<ZQWatchedAppInfo>& watched, const QStringList& pinned) {
    return PinnedAppsLogic::stillPinned(watched, pinned);
}

// The result refers into the report or to a static empty list, so it is valid only as long as the
// report is. The comparison is exact after trimming: " saf " takes the matches of "saf", while
// "Saf" or "safa" gets none until the report catches up.
const std::vector<ZQProcessInfo>& currentMatches(const HealthReport& report, const QString& filter) {
    static const std::vector<ZQProcessInfo> none;
    const QString q = filter.trimmed();
    return !q.isEmpty() && q == report.filterQuery ? report.filterMatches : none;
}

// The query is prepared once here and then tested against many families. form_ and number_ are
// computed from query_, so query_ must stay declared before them: members are initialised in the
// order of their declaration.
KeepTest::KeepTest(const QString& filter, const std::vector<ZQWatchedAppInfo>& pinned)
    : query_(filter.trimmed()), form_(ProcessTableLogic::searchForm(query_)),
      number_(ProcessTableLogic::integerQuery(query_)) {
    asciiForm_ = std::all_of(form_.begin(), form_.end(), [](QChar c) { return c.unicode() < 0x80; });
    std::vector<std::vector<int64_t>> families;
    families.reserve(pinned.size());
    for (const ZQWatchedAppInfo& app : pinned) families.emplace_back(app.familyPIDs.begin(), app.familyPIDs.end());
    excluded_ = PinnedAppsLogic::excludedPIDs(families);
}

// The tests run in a fixed order: a pinned app's family is dropped whatever the search says, an
// empty query then keeps the rest, and a number is compared with PIDs alone. With the query 412, a
// family with member 412 stays, while one that merely has 412 in its name goes. Other text may
// match the display name or one of the search names.
bool KeepTest::operator()(const ZQProcessInfo& p) const {
    const auto member = [&p](auto&& test) {
        // A family without a member list stands for its own PID.
        if (p.memberPIDs.empty()) return test(p.pid);
        return std::any_of(p.memberPIDs.begin(), p.memberPIDs.end(), test);
    };
    if (!excluded_.isEmpty() && member([this](int64_t pid) { return excluded_.contains(pid); })) return false;
    if (query_.isEmpty()) return true;
    if (number_) return member([this](int64_t pid) { return pid == *number_; });
    if (nameMatches(p.displayName)) return true;
    return std::any_of(p.searchNames.begin(), p.searchNames.end(),
                       [this](const QString& name) { return nameMatches(name); });
}

bool KeepTest::nameMatches(const QString& name) const {
    // Typing searches every member name of every family: plain ASCII names skip the costly
    // normalisation, since their search form is their lower case.
    if (asciiForm_ && std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return name.contains(form_, Qt::CaseInsensitive);
    // Reached when either side holds a character beyond ASCII; both are then compared in their
    // search form.
    return ProcessTableLogic::searchForm(name).contains(form_);
}

// Collects pointers into the report, has them sorted, and copies only the rows that are left. The
// pointers hold because the report is not changed during the call, and the returned rows do not
// depend on it.
std::vector<ZQProcessInfo> rows(const HealthReport& report, const QString& filter, ProcessSortKey sort,
                                const std::vector<ZQWatchedAppInfo>& pinned) {
    const KeepTest keep(filter, pinned);
    // Rows by reference: the lists are read, never copied whole.
    using Ref = const ZQProcessInfo*;
    std::vector<std::vector<Ref>> lists;
    lists.reserve(5);
    // A family's first appearance decides whether it is taken, so a later list's copy is not
    // tested again.
    QSet<int64_t> seen;
    // The order matters: the search matches come first, so their record of a family is the one
    // kept when a top list holds the same PID.
    for (const auto* list : {&currentMatches(report, filter), &report.topCPU, &report.topMEM, &report.topDISK,
                             &report.topNET}) {
        std::vector<Ref> kept;
        kept.reserve(list->size());
        for (const ZQProcessInfo& p : *list) {
            if (seen.contains(p.pid)) continue;
            // Marked before the test, so that a rejected family is remembered too.
            seen.insert(p.pid);
            if (keep(p)) kept.push_back(&p);
        }
        lists.push_back(std::move(kept));
    }
    // The accessors keep one order: identity and name first, then the figures for CPU, memory,
    // disk rate, disk total and network.
    ProcessTableLogic::RowAccessors<Ref> get{
        [](const Ref& r) { return r->pid; },
        [](const Ref& r) { return r->displayName; },
        [](const Ref& r) { return r->cpu; },
        [](const Ref& r) { return r->footprintMB; },
        [](const Ref& r) { return r->diskBytesPerSec; },
        [](const Ref& r) { return double(r->diskCumulativeBytes); },
        [](const Ref& r) { return r->netBytesPerSec; },
    };
    // The filter passed on is empty because keep has already applied it; the real one still goes
    // to rowLimit(), since a search allows more rows.
    const std::vector<Ref> sorted =
        ProcessTableLogic::rows(lists, sort, QString(), ProcessTableLogic::rowLimit(filter), get);
    std::vector<ZQProcessInfo> result;
    result.reserve(sorted.size());
    for (Ref r : sorted) result.push_back(*r);
    return result;
}

// The test is built with no pinned apps, so that a family missing from the rows because it is
// pinned still counts as running. A pinned app that runs is also matched by its name and by its
// query, as it may stand in none of the lists.
bool anyRunningMatch(const HealthReport& report, const QString& filter, const std::vector<ZQWatchedAppInfo>& pinned) {
    const KeepTest keep(filter, {});
    for (const ZQWatchedAppInfo& app : pinned)
        if (app.isRunning && (filter.trimmed().isEmpty() || keep.nameMatches(app.appName) || keep.nameMatches(app.query)))
            return true;
    for (const auto* list : {&currentMatches(report, filter), &report.topCPU, &report.topMEM, &report.topDISK, &report.topNET})
        if (std::any_of(list->begin(), list->end(), [&keep](const ZQProcessInfo& p) { return keep(p); })) return true;
    return false;
}

// For the search "note" with the matches Helper and Notes, in that order, the result is Notes. Had
// neither name held the text, it would be Helper, which can match through a member's name; with no
// match at all it is "note" itself.
std::optional<QString> pinTarget(const HealthReport& report, const QString& filter, ProcessSortKey sort,
                                 const std::vector<ZQWatchedAppInfo>& pinned) {
    const QString q = filter.trimmed();
    if (q.isEmpty()) return std::nullopt;
    // Matches of an older search would pin an app the user never typed.
    const std::vector<ZQProcessInfo> shown = rows(report, filter, sort, pinned);
    // Matches from the report are preferred to the shown rows: they are neither stripped of pinned
    // families nor sorted by the column.
    const std::vector<ZQProcessInfo>& reportMatches = currentMatches(report, filter);
    const std::vector<ZQProcessInfo>& matches = reportMatches.empty() ? shown : reportMatches;
    if (matches.empty()) return q;
    const QString needle = q.toLower();
    for (const ZQProcessInfo& p : matches)
        if (p.displayName.toLower().contains(needle)) return p.displayName;
    return matches.front().displayName;
}

QString oneDecimal(double value) {
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', 1);
}

ProcessCells processCells(const ZQProcessInfo& p, ProcessSortKey sort) {
    ProcessCells c;
    c.cpu = oneDecimal(p.cpu);
    c.memory = p.shortMem();
    c.memoryHelp = p.formattedMem();
    // Sorted by disk, a family at 0 bytes per second that has moved data before shows its total.
    // With any current rate, or under another sort, the cell shows the rate.
    const bool showTotal = sort == ProcessSortKey::disk && p.diskBytesPerSec == 0 && p.diskCumulativeBytes > 0;
    c.disk = showTotal ? p.shortCumulativeDisk() : p.formattedDisk();
    c.diskHelp = p.diskHelpText();
    c.network = p.formattedNet();
    c.networkHelp = p.netHelpText();
    c.activateHelp = L(QStringLiteral("切换至该应用")) + QStringLiteral(" · ") +
                     L(QStringLiteral("用户: %@"), {LocalizedArg::string(p.user)}) + QStringLiteral(" · PID ") +
                     QString::number(p.pid);
    return c;
}

PinnedCells pinnedCells(const ZQWatchedAppInfo& app, ProcessSortKey sort) {
    static const QString dash = QStringLiteral("\u2013");
    PinnedCells c;
    // Set before the early return, so these two help texts are filled for an app that is not
    // running as well; memoryHelp stays empty then.
    c.diskHelp = app.diskHelpText();
    c.networkHelp = app.netHelpText();
    if (!app.isRunning) {
        // An app that is not running goes by the query it was pinned with.
        c.name = app.query;
        c.state = L(QStringLiteral("未运行"));
        c.cpu = c.memory = c.disk = c.network = dash;
        return c;
    }
    const int64_t count = int64_t(app.familyPIDs.size());
    c.name = app.appName;
    c.state = LN(QStringLiteral("（%@ 个进程）"), count, {LocalizedArg::string(QString::number(count))});
    c.cpu = oneDecimal(app.totalCPU);
    c.memory = app.formattedFootprint();
    c.memoryHelp = L(QStringLiteral("常驻 RSS: %@"), {LocalizedArg::string(app.formattedRSS())});
    const bool showTotal =
        sort == ProcessSortKey::disk && app.totalDiskBytesPerSec == 0 && app.totalDiskCumulativeBytes != 0;
    c.disk = showTotal ? app.shortCumulativeDisk() : app.formattedDisk();
    c.network = app.formattedNet();
    return c;
}

}  // namespace ProcessTableRows
