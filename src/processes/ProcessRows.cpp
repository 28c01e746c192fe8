/*
 * Works in one call from Inputs and keeps nothing between calls. build() indexes the raw list in
 * Lookups, then makes one row per app group, at the same index as its group; the top lists and
 * search matches are copies picked from these rows by index. Pinned queries take their own path:
 * each is ranked against the groups first, against single processes only if no group matches, and
 * gets a record either way. Lookups holds pointers into Inputs::raw, so that vector must not
 * change while a build runs.
 */
#include "processes/ProcessRows.h"

#include "metrics/Saturating.h"
#include "metrics/ProcessTableLogic.h"
#include "platform/AppRegistry.h"
#include "processes/NameOrder.h"
#include "processes/ProcessFamilies.h"
#include "processes/TextNumbers.h"
#include "processes/TextRules.h"

#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace ProcessRows {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Per-PID figures of the raw list and per-name network rates, built once per pass.
struct Lookups {
    QHash<int32_t, const RawProc*> byPID;        // a later duplicate replaces an earlier one
    // Names that differ only in case share one key, and the later entry replaces the earlier one
    // instead of adding to it.
    QHash<QString, uint64_t> netBytesByName;     // lower-cased name

    // Keeps addresses of the elements of in.raw: the object is valid only as long as that vector
    // lives and is not resized.
    explicit Lookups(const Inputs& in) {
        byPID.reserve(static_cast<qsizetype>(in.raw.size()));
        for (const RawProc& r : in.raw) byPID.insert(r.pid, &r);
        for (const AppNetUsage& use : in.netApps)
            netBytesByName.insert(use.name.toLower(), saturatingUInt64(use.downloadBytesPerSec + use.uploadBytesPerSec));
    }

    // An entry with rate 0 differs from no entry: nullopt lets the caller fall back to another
    // name, while a found 0 ends the search.
    std::optional<uint64_t> net(const QString& name) const {
        const auto it = netBytesByName.constFind(name.toLower());
        if (it == netBytesByName.constEnd()) return std::nullopt;
        return it.value();
    }
    // The largest entry found for any of the names.
    std::optional<uint64_t> largestNet(const auto& names) const {
        std::optional<uint64_t> best;
        for (const QString& name : names)
            if (const auto v = net(name); v && (!best || *v > *best)) best = v;
        return best;
    }
};

// Sums over member PIDs; a PID without a raw entry counts 0. Sums wrap around at 2^64.
struct Sums {
    uint64_t rss = 0, diskRate = 0, read = 0, write = 0;

    // Adds once per listed PID, so a PID that occurs twice in `pids` is counted twice.
    Sums(const std::vector<int32_t>& pids, const Lookups& lookups) {
        for (const int32_t pid : pids) {
            const RawProc* r = lookups.byPID.value(pid, nullptr);
            if (!r) continue;
            rss += r->rssBytes;
            diskRate += r->diskBytesPerSec;
            read += r->diskReadBytes;
            write += r->diskWriteBytes;
        }
    }
};

// The order of in.groups decides the order of the rows; nothing is sorted here. `totalMem` must
// not be 0, which build() ensures.
ZQProcessInfo groupRow(const AppGroup& group, const Lookups& lookups, double totalMem) {
    const Sums sums(group.memberPIDs, lookups);
    // The group's own entry wins even at rate 0; member names count only when the group has none,
    // and then the largest is taken, not the sum.
    const uint64_t net = lookups.net(group.name).value_or(lookups.largestNet(group.memberNames).value_or(0));

    ZQProcessInfo row;
    row.pid = group.rootPID;
    row.user = QStringLiteral("user");
    row.cpu = group.cpuPercent;
    // Percent of physical memory: 2 GiB of 16 GiB gives 12.5.
    row.mem = static_cast<double>(group.footprintBytes) / totalMem * 100.0;
    row.footprintMB = static_cast<double>(group.footprintBytes) / kMiB;
    row.rssMB = static_cast<double>(sums.rss) / kMiB;
    row.displayName = ProcessFamilies::displayName(group.name);
    row.processCount = group.processCount();
    row.memberPIDs.assign(group.memberPIDs.begin(), group.memberPIDs.end());
    for (const QString& name : group.memberNames) row.searchNames.push_back(name);
    row.diskBytesPerSec = static_cast<double>(sums.diskRate);
    row.diskReadBytes = sums.read;
    row.diskWriteBytes = sums.write;
    row.diskCumulativeBytes = sums.read + sums.write;
    row.netBytesPerSec = static_cast<double>(net);
    return row;
}

template <class T>
int descending(const T& a, const T& b) {
    // Negative when `a` is larger, so that larger values sort first: (5, 3) gives -1, (3, 5) gives
    // 1, equal values 0.
    return a > b ? -1 : b > a ? 1 : 0;
}

// Texts already composed (NFC) first, then their raw forms: NameOrder::less as a three-way test.
int compareNames(const QString& composedA, const QString& rawA, const QString& composedB, const QString& rawB) {
    // The raw forms decide only between names that compose to the same text, so two spellings of
    // one accented letter still have a fixed order.
    if (const int c = NameOrder::compareCodePoints(composedA, composedB)) return c;
    return NameOrder::compareCodePoints(rawA, rawB);
}

// The first `limit` of the indices 0..n-1 in the order of `compare` (three-way); equal ones keep
// their index order, as a stable sort would.
template <class Compare>
std::vector<size_t> firstIndices(size_t n, size_t limit, Compare compare) {
    // Sorts indices, not rows, so that one comparison can draw on several parallel vectors and no
    // row is moved.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    const size_t count = std::min(limit, n);
    // Only the first `count` places are put in order; the rest stay unsorted and are cut off
    // below. With n = 5 and limit = 2, two indices are returned.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                      [&](size_t a, size_t b) {
                          const int c = compare(a, b);
                          // partial_sort is not stable, so equal elements need the index as the
                          // last key.
                          return c != 0 ? c < 0 : a < b;
                      });
    order.resize(count);
    return order;
}

std::vector<ZQProcessInfo> firstRows(const std::vector<ZQProcessInfo>& rows, size_t limit) {
    // The minimum keeps the end iterator inside the vector when there are fewer rows than `limit`.
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(limit, rows.size()))};
}

// ---- search --------------------------------------------------------------------------------------

bool searchMatches(const AppGroup& group, const QString& text, const std::optional<int64_t>& number) {
    if (ProcessTableLogic::matches(text, ProcessFamilies::displayName(group.name), group.rootPID)) return true;
    // A number stands for a PID: the member names, which carry none, are not searched for it
    // (with -1 standing for "no PID", "-1" would otherwise match every group).
    if (!number) {
        for (const QString& m : group.memberNames)
            if (ProcessTableLogic::matches(text, m, -1)) return true;
        return false;
    }
    // Member PIDs must equal the number as a whole: 12 does not find PID 123 here. The comparison
    // is made in 64 bits, so a number beyond the int32_t range equals no PID.
    return std::any_of(group.memberPIDs.begin(), group.memberPIDs.end(),
                       [&](int32_t pid) { return pid == *number; });
}

// ---- pinned apps ---------------------------------------------------------------------------------

struct Query {
    // The text as pinned, returned unchanged in the record's `query`; matching on names uses the
    // folded form.
    QString q;
    QString ql;                  // folded
    // Set only when the query reads as a 32-bit integer; otherwise no PID test is made.
    std::optional<int32_t> qpid;
    bool longEnough = false;     // at least 3 characters
};

struct GroupTexts {
    // Folded once per group before the queries are run, at the same index as the group in
    // in.groups, so that folding is not repeated for every query.
    QString d;                   // display name, folded
    QString n;                   // name, folded
    QStringList members;         // member names, folded
};

// A matching group's ranking keys against a query, in order; on each, the larger wins.
struct GroupRank {
    bool pidHit, equal, prefix, contains;
    uint64_t footprint;
    int32_t rootPID;  // the smaller wins

    bool betterThan(const GroupRank& o) const {
        // Tuples compare from left to right, so a later key matters only when all earlier ones are
        // equal. The PID is negated to make the smaller one win (-40 > -90), and widened first
        // because the lowest int32_t has no positive counterpart.
        return std::tuple(pidHit, equal, prefix, contains, footprint, -int64_t{rootPID}) >
               std::tuple(o.pidHit, o.equal, o.prefix, o.contains, o.footprint, -int64_t{o.rootPID});
    }
};

// nullopt means no match. For the folded query "code", groups named "code", "codex" and "vscode"
// rank in that order whatever their footprints, as long as none is hit by PID.
std::optional<GroupRank> rankGroup(const AppGroup& g, const GroupTexts& t, const Query& q) {
    GroupRank rank{};
    rank.pidHit = q.qpid && (g.rootPID == *q.qpid ||
                             std::find(g.memberPIDs.begin(), g.memberPIDs.end(), *q.qpid) != g.memberPIDs.end());
    rank.equal = t.d == q.ql || t.n == q.ql;
    rank.prefix = TextRules::hasPrefix(t.d, q.ql) || TextRules::hasPrefix(t.n, q.ql);
    rank.contains = t.d.contains(q.ql) || t.n.contains(q.ql);
    // A match on a member name alone leaves all four flags false, so such a group ranks below
    // every group hit by PID or by its own names. Queries under 3 characters skip this test.
    const bool byMember = q.longEnough && std::any_of(t.members.begin(), t.members.end(),
                                                       [&](const QString& m) { return m.contains(q.ql); });
    if (!(rank.pidHit || rank.equal || rank.prefix || rank.contains || byMember)) return std::nullopt;
    rank.footprint = g.footprintBytes;
    rank.rootPID = g.rootPID;
    return rank;
}

struct RawRank {
    // Unlike GroupRank this has no PID as last key: between equal ranks the process listed first
    // stays.
    bool pidHit, equal, prefix, wordStart;
    uint64_t footprint;

    bool betterThan(const RawRank& o) const {
        return std::tuple(pidHit, equal, prefix, wordStart, footprint) >
               std::tuple(o.pidHit, o.equal, o.prefix, o.wordStart, o.footprint);
    }
};

// `rn` and `an` are the folded process name and app name; `an` is nullopt when the PID belongs to
// no listed app.
std::optional<RawRank> rankRaw(const RawProc& r, const QString& rn, const std::optional<QString>& an, const Query& q) {
    const bool pidHit = q.qpid && r.pid == *q.qpid;
    // An empty app name is no name: it would be "contained" in every query.
    const bool appMatch = an && !an->isEmpty() && (*an == q.ql || an->contains(q.ql) || q.ql.contains(*an));
    // The app name may also be part of the query, so "foo helper" finds a process of the app
    // "foo". Such a match can have every flag false, and then only the footprint ranks it.
    if (!(pidHit || rn == q.ql || rn.contains(q.ql) || appMatch)) return std::nullopt;
    RawRank rank{};
    rank.pidHit = pidHit;
    rank.equal = rn == q.ql || (an && *an == q.ql);
    rank.prefix = TextRules::hasPrefix(rn, q.ql) || (an && TextRules::hasPrefix(*an, q.ql));
    // True where a later word begins with the query: "helper" is found in "my-helper" but not in
    // "myhelper". A match at the very start of the name is already covered by `prefix`.
    rank.wordStart = rn.contains(QLatin1Char(' ') + q.ql) || rn.contains(QLatin1Char('-') + q.ql) ||
                     rn.contains(QLatin1Char('_') + q.ql);
    rank.footprint = r.footprintBytes;
    return rank;
}

ZQWatchedAppInfo fromGroup(const AppGroup& g, const Query& q, const Lookups& lookups) {
    const Sums sums(g.memberPIDs, lookups);
    ZQWatchedAppInfo info;
    // A new random id on every call, so a record cannot be followed from one pass to the next by
    // its id; `query` stays the same.
    info.id = QUuid::createUuid();
    info.query = q.q;
    info.appName = ProcessFamilies::displayName(g.name);
    if (info.appName.isEmpty()) info.appName = q.q;
    info.primaryPID = g.rootPID;
    info.familyPIDs = g.memberPIDs;
    info.totalCPU = g.cpuPercent;
    info.totalFootprintMB = static_cast<double>(g.footprintBytes) / kMiB;
    info.totalRSSMB = static_cast<double>(sums.rss) / kMiB;
    info.totalDiskBytesPerSec = static_cast<double>(sums.diskRate);
    info.totalDiskReadBytes = sums.read;
    info.totalDiskWriteBytes = sums.write;
    info.totalDiskCumulativeBytes = sums.read + sums.write;
    const auto net = lookups.net(g.name);
    // The first source with an entry decides: group name, then the query, then the largest member.
    // If only the query (500) and a member (900) have entries, the result is 500.
    info.totalNetBytesPerSec = static_cast<double>(
        net ? *net : lookups.net(q.ql).value_or(lookups.largestNet(g.memberNames).value_or(0)));
    info.isRunning = true;
    return info;
}

ZQWatchedAppInfo fromRaw(const RawProc& r, const Query& q, const Inputs& in, const std::vector<QString>& foldedNames,
                         const QHash<int32_t, std::vector<size_t>>& childrenByParent, const Lookups& lookups) {
    // friendlyName never returns an empty text, so `name` is never empty; an empty one would equal
    // the name of every unreadable process in the comparison below.
    const QString name = r.name.isEmpty() ? ZQViviviEngine::friendlyName(q.q) : r.name;
    const QString nl = TextRules::folded(name);

    // The process, its descendants, and every process named like it (their descendants not).
    std::set<int32_t> family{r.pid};
    // Walks the parent links downwards without recursion: with 11 a child of 10 and 12 a child of
    // 11, starting at 10 collects all three.
    std::vector<int32_t> stack{r.pid};
    QSet<int32_t> visited;
    while (!stack.empty()) {
        const int32_t pid = stack.back();
        stack.pop_back();
        if (visited.contains(pid)) continue;
        visited.insert(pid);
        for (const size_t child : childrenByParent.value(pid)) {
            // Only a PID new to the family is pushed, so parent links that form a loop, or a
            // process listed as its own parent, cannot keep the walk going.
            if (family.insert(in.raw[child].pid).second) stack.push_back(in.raw[child].pid);
        }
    }
    // The added space limits the match to whole first words: for "foo", "foo helper" joins the
    // family and "foobar" does not.
    const QString nlSpace = nl + QLatin1Char(' ');
    for (size_t i = 0; i < in.raw.size(); ++i)
        if (foldedNames[i] == nl || foldedNames[i].startsWith(nlSpace)) family.insert(in.raw[i].pid);

    ZQWatchedAppInfo info;
    info.id = QUuid::createUuid();
    info.query = q.q;
    info.appName = in.appNames.value(r.pid, name);
    info.primaryPID = r.pid;
    // A std::set iterates in ascending order, so the PIDs are sorted and free of repeats; the
    // chosen process is not necessarily first.
    info.familyPIDs.assign(family.begin(), family.end());
    uint64_t footprint = 0, rss = 0, diskRate = 0, read = 0, write = 0;
    // Runs over the raw list, not over the family, so a PID listed twice adds both entries,
    // whereas Sums sees only the last one. The integer sums wrap around at 2^64.
    for (const RawProc& m : in.raw) {
        if (!family.contains(m.pid)) continue;
        info.totalCPU += m.cpuPct;
        footprint += m.footprintBytes;
        rss += m.rssBytes;
        diskRate += m.diskBytesPerSec;
        read += m.diskReadBytes;
        write += m.diskWriteBytes;
    }
    info.totalFootprintMB = static_cast<double>(footprint) / kMiB;
    info.totalRSSMB = static_cast<double>(rss) / kMiB;
    info.totalDiskBytesPerSec = static_cast<double>(diskRate);
    info.totalDiskReadBytes = read;
    info.totalDiskWriteBytes = write;
    info.totalDiskCumulativeBytes = read + write;
    // Only the process name and the query are looked up; the names of the other family members are
    // not tried.
    info.totalNetBytesPerSec = static_cast<double>(lookups.net(nl).value_or(lookups.net(q.ql).value_or(0)));
    info.isRunning = true;
    return info;
}

// A query without a match still gets a record, named after the query itself, so the result holds
// one record per query in the order of the queries.
ZQWatchedAppInfo notRunning(const QString& q) {
    ZQWatchedAppInfo info;
    info.id = QUuid::createUuid();
    info.query = q;
    info.appName = q;
    return info;
}

std::vector<ZQWatchedAppInfo> watched(const Inputs& in, const Lookups& lookups) {
    std::vector<ZQWatchedAppInfo> records;
    if (in.queries.isEmpty()) return records;

    // Holds positions in in.raw under the parent's PID; a parent need not be in the list itself.
    QHash<int32_t, std::vector<size_t>> childrenByParent;
    std::vector<QString> foldedNames;
    foldedNames.reserve(in.raw.size());
    for (size_t i = 0; i < in.raw.size(); ++i) {
        childrenByParent[in.raw[i].ppid].push_back(i);
        // Must stay parallel to in.raw: fromRaw and the search loop below read both with the same
        // index.
        foldedNames.push_back(TextRules::folded(in.raw[i].name));
    }
    std::vector<GroupTexts> texts;
    texts.reserve(in.groups.size());
    for (const AppGroup& g : in.groups) {
        GroupTexts t{TextRules::folded(ProcessFamilies::displayName(g.name)), TextRules::folded(g.name), {}};
        for (const QString& m : g.memberNames) t.members.push_back(TextRules::folded(m));
        texts.push_back(std::move(t));
    }

    for (const QString& q : in.queries) {
        Query query{q, TextRules::folded(q), TextNumbers::parseInt32(q), false};
        // Counted with characterStarts, because QString::size() counts UTF-16 units and would
        // count a character outside the basic plane twice.
        query.longEnough = TextRules::characterStarts(query.ql).size() >= 3;

        const AppGroup* bestGroup = nullptr;
        std::optional<GroupRank> bestGroupRank;
        for (size_t i = 0; i < in.groups.size(); ++i) {
            const auto rank = rankGroup(in.groups[i], texts[i], query);
            // Strictly better is required, so on a full tie the earlier group stays.
            if (rank && (!bestGroupRank || rank->betterThan(*bestGroupRank))) {
                bestGroupRank = rank;
                bestGroup = &in.groups[i];
            }
        }
        // Any matching group ends the search, even one found only by a member name, although a
        // single process might match the query exactly.
        if (bestGroup) {
            records.push_back(fromGroup(*bestGroup, query, lookups));
            continue;
        }

        const RawProc* bestRaw = nullptr;
        std::optional<RawRank> bestRawRank;
        for (size_t i = 0; i < in.raw.size(); ++i) {
            const RawProc& r = in.raw[i];
            std::optional<QString> an;
            if (const auto it = in.appNames.constFind(r.pid); it != in.appNames.constEnd()) an = TextRules::folded(*it);
            const auto rank = rankRaw(r, foldedNames[i], an, query);
            if (rank && (!bestRawRank || rank->betterThan(*bestRawRank))) {
                bestRawRank = rank;
                bestRaw = &r;
            }
        }
        records.push_back(bestRaw ? fromRaw(*bestRaw, query, in, foldedNames, childrenByParent, lookups)
                                  : notRunning(q));
    }
    return records;
}

}  // namespace

ProcessPassResult build(const Inputs& in) {
    const Lookups lookups(in);
    // At least 1, because groupRow divides by it.
    const double totalMem = static_cast<double>(std::max<uint64_t>(in.totalPhysMem, 1));
    // Negative limits become 0 before the cast, which would otherwise turn them into a huge count.
    const size_t limit = in.limit > 0 ? static_cast<size_t>(in.limit) : 0;

    // One row per group, in the groups' (CPU) order; every list below picks from these.
    std::vector<ZQProcessInfo> rows;
    rows.reserve(in.groups.size());
    // From here on rows[i] belongs to in.groups[i]; the comparisons and the search use one index
    // for both, so `rows` itself must never be reordered.
    for (const AppGroup& g : in.groups) rows.push_back(groupRow(g, lookups, totalMem));

    ProcessPassResult result;
    // No sort here: the groups must arrive in CPU order, or this list is wrong.
    result.topCPU = firstRows(rows, limit);

    // Names compared in NameOrder's order, each composed once rather than at every comparison.
    std::vector<QString> groupNames, displayNames;
    groupNames.reserve(rows.size());
    displayNames.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        groupNames.push_back(in.groups[i].name.normalized(QString::NormalizationForm_C));
        displayNames.push_back(rows[i].displayName.normalized(QString::NormalizationForm_C));
    }
    // Breaks ties in the memory list by the group's own name, while the disk and network lists use
    // the name shown.
    const auto byGroupName = [&](size_t a, size_t b) {
        return compareNames(groupNames[a], in.groups[a].name, groupNames[b], in.groups[b].name);
    };
    const auto byDisplayName = [&](size_t a, size_t b) {
        return compareNames(displayNames[a], rows[a].displayName, displayNames[b], rows[b].displayName);
    };

    for (const size_t i : firstIndices(rows.size(), limit, [&](size_t a, size_t b) {
             if (const int c = descending(in.groups[a].footprintBytes, in.groups[b].footprintBytes)) return c;
             return byGroupName(a, b);
         }))
        result.topMEM.push_back(rows[i]);
    for (const size_t i : firstIndices(rows.size(), limit, [&](size_t a, size_t b) {
             // Idle apps tie at 0 bytes per second and are then ordered by their total: with
             // totals of 5 and 9 bytes, the one with 9 comes first.
             if (const int c = descending(rows[a].diskBytesPerSec, rows[b].diskBytesPerSec)) return c;
             if (const int c = descending(rows[a].diskCumulativeBytes, rows[b].diskCumulativeBytes)) return c;
             return byDisplayName(a, b);
         }))
        result.topDISK.push_back(rows[i]);
    for (const size_t i : firstIndices(rows.size(), limit, [&](size_t a, size_t b) {
             // Apps without a network entry have rate 0 and so follow each other by name.
             if (const int c = descending(rows[a].netBytesPerSec, rows[b].netBytesPerSec)) return c;
             return byDisplayName(a, b);
         }))
        result.topNET.push_back(rows[i]);

    // Nothing to show: the regular running apps, with zero figures, so the lists are not blank.
    if (result.topCPU.empty() && in.runningApps) {
        // These rows go to the CPU and memory lists only; the disk and network lists get none. The
        // name is tested for presence before it is read.
        for (const platform::RunningApp& app : in.runningApps()) {
            if (app.activationPolicy != platform::ActivationPolicy::regular || !app.localizedName ||
                app.localizedName->isEmpty())
                continue;
            ZQProcessInfo row;
            row.pid = app.pid;
            row.user = QStringLiteral("user");
            row.displayName = *app.localizedName;
            result.topCPU.push_back(row);
            result.topMEM.push_back(row);
        }
    }

    if (!in.filter.isEmpty()) {
        const auto number = ProcessTableLogic::integerQuery(in.filter);
        const size_t cap = static_cast<size_t>(2 * ProcessTableLogic::searchCap);
        // Searches all groups, not just those within `limit`. When the cap is reached, the matches
        // kept are the earliest in CPU order.
        for (size_t i = 0; i < in.groups.size() && result.filtered.size() < cap; ++i)
            if (searchMatches(in.groups[i], in.filter, number)) result.filtered.push_back(rows[i]);
    }

    result.watched = watched(in, lookups);
    return result;
}

}  // namespace ProcessRows

namespace ZQViviviEngine {

// "/usr/sbin/foo -d" gives "foo" and "-bash" gives "bash". The text is cut at the first space
// before the path is looked at, so "/opt/My App/run" gives "My".
QString friendlyName(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A text made only of spaces has no pieces; it is kept as it is and trimmed to nothing below,
    // which gives "unknown".
    QString word = pieces.isEmpty() ? text : pieces.first();
    // The last path component, a trailing slash ignored ("/" stays "/").
    while (word.size() > 1 && word.endsWith(QLatin1Char('/'))) word.chop(1);
    // Without a slash lastIndexOf returns -1, and mid(0) keeps the whole word.
    if (word != QLatin1String("/")) word = word.mid(word.lastIndexOf(QLatin1Char('/')) + 1);
    const auto trimmable = [](QChar c) {
        return c == u'-' || c == u'(' || c == u')' || c == u' ' || c == u'\n' || c == u'\t';
    };
    // Trims at the ends only, so "a-b" keeps its hyphen. The two indices meet when every character
    // is trimmable, as in "--", and the result is then "unknown".
    qsizetype start = 0, end = word.size();
    while (start < end && trimmable(word[start])) ++start;
    while (end > start && trimmable(word[end - 1])) --end;
    const QString result = word.mid(start, end - start);
    return result.isEmpty() ? QStringLiteral("unknown") : result;
}

}  // namespace ZQViviviEngine
