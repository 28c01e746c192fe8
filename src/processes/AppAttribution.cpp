/*
 * Sorts the processes of one pass into named groups and totals their CPU and memory. group() first
 * indexes the identities by PID, because owner() may have to look up another process of the same
 * pass to place an XPC service. Each owner is then turned into a display name, and that name, not
 * the bundle path, is the key processes are collected under. Once the buckets are full, each one
 * gets a root process, totals and sorted member lists, and the groups are ordered. ownerIndex()
 * turns that result back into a lookup from PID to group name.
 */
#include "processes/AppAttribution.h"

#include "processes/NameOrder.h"
#include "processes/ProcessFamilies.h"

#include <QStringView>
#include <algorithm>
#include <cmath>

size_t qHash(const ProcessOwner& owner, size_t seed) noexcept {
    // The leading 0 or 1 is hashed along with the text, so an app and a standalone process with
    // the same string get different hash input, just as they compare unequal.
    if (const auto* app = std::get_if<ProcessOwner::App>(&owner.value)) {
        return ::qHashMulti(seed, 0, app->bundlePath);
    }
    return ::qHashMulti(seed, 1, std::get<ProcessOwner::Process>(owner.value).name);
}

namespace AppAttribution {

namespace {

const QString kAppSuffix = QStringLiteral(".app");

// Points into the vector passed to group(), so it is valid only while that vector is left
// unchanged.
struct GroupedProcess {
    const ProcessIdentity* identity;
    ProcessOwner owner;
};

// A NaN would spread through a group's sum and leave the final sort without a consistent order, so
// NaN, infinite and negative readings count as 0.
double sanitizedCPU(double x) { return std::isfinite(x) && x >= 0 ? x : 0; }

// The process an app was launched as, rather than a helper or nested app inside its bundle.
bool isMainExecutable(const GroupedProcess& member) {
    const auto* app = std::get_if<ProcessOwner::App>(&member.owner.value);
    if (!app) return false;
    const ProcessIdentity& identity = *member.identity;
    // When the unit app is the owner, its main PID alone decides and the path is not consulted.
    if (identity.unitApp && identity.unitApp->bundlePath == app->bundlePath) {
        return identity.pid == identity.unitApp->mainPID;
    }
    if (!identity.executablePath) return false;
    const QString prefix = app->bundlePath + QStringLiteral("/Contents/MacOS/");
    if (!identity.executablePath->startsWith(prefix)) return false;
    // An app nested below the prefix is no main executable: for "/X/A.app", the remainder
    // "B.app/Contents/MacOS/B" contains ".app/" and is refused, while "A" passes.
    return !QStringView(*identity.executablePath).mid(prefix.size()).contains(QStringLiteral(".app/"));
}

// The last non-empty component without a final ".app"; the bundle path itself when it has none.
QString bundleFallbackName(const QString& bundlePath) {
    const QStringList parts = bundlePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return bundlePath;
    QString last = parts.last();
    if (last.endsWith(kAppSuffix)) last.chop(kAppSuffix.size());
    return last;
}

// Where the first path component that ends in "." + `extension` (and is longer than that) ends;
// -1 when none does. Asked of every process in every pass: a scan for dots, no list of components.
qsizetype componentSuffixEnd(QStringView path, QStringView extension) {
    const qsizetype suffix = extension.size() + 1;
    for (qsizetype at = path.indexOf(u'.'); at >= 0; at = path.indexOf(u'.', at + 1)) {
        const qsizetype end = at + suffix;
        // The bounds test must come first, since sliced() requires a range inside the path.
        if (end > path.size() || path.sliced(at + 1, extension.size()) != extension) continue;
        // The suffix ends its component, and something of that component comes before it.
        if ((end == path.size() || path[end] == u'/') && at > 0 && path[at - 1] != u'/') return end;
    }
    return -1;
}

}  // namespace

std::optional<QString> outermostAppBundle(const QString& path) {
    // The scan runs from the left, so a helper app inside another app's bundle is credited to the
    // outer one.
    const qsizetype end = componentSuffixEnd(path, u"app");
    if (end < 0) return std::nullopt;
    return path.left(end);
}

bool isXPCService(const QString& path) { return componentSuffixEnd(path, u"xpc") >= 0; }

// The process's own bundle wins over its unit app, and the responsible process is asked only for
// an XPC service with neither. That lookup goes one step and looks only at the responsible
// process's path; if it yields no bundle, the cleaned name makes the process standalone.
ProcessOwner owner(const ProcessIdentity& of, const QHash<int32_t, ProcessIdentity>& byPID) {
    if (of.executablePath) {
        if (auto bundle = outermostAppBundle(*of.executablePath)) return ProcessOwner::app(std::move(*bundle));
    }
    if (of.unitApp) return ProcessOwner::app(of.unitApp->bundlePath);
    if (of.executablePath && isXPCService(*of.executablePath) && of.responsiblePID &&
        *of.responsiblePID != of.pid && *of.responsiblePID > 1) {
        const auto responsible = byPID.constFind(*of.responsiblePID);
        if (responsible != byPID.constEnd() && responsible->executablePath) {
            if (auto bundle = outermostAppBundle(*responsible->executablePath)) {
                return ProcessOwner::app(std::move(*bundle));
            }
        }
    }
    return ProcessOwner::process(ProcessFamilies::cleanName(of.name));
}

std::vector<AppGroup> group(const std::vector<ProcessIdentity>& identities, const AppNameForBundle& appName,
                            bool sortByCPU) {
    if (identities.empty()) return {};

    QHash<int32_t, ProcessIdentity> byPID;
    byPID.reserve(static_cast<qsizetype>(identities.size()));
    for (const ProcessIdentity& identity : identities) byPID.insert(identity.pid, identity);

    // Holds positions in `buckets` rather than pointers, which would dangle when the vector grows.
    QHash<QString, size_t> keyIndex;
    std::vector<std::pair<QString, std::vector<GroupedProcess>>> buckets;
    for (const ProcessIdentity& identity : identities) {
        ProcessOwner who = owner(identity, byPID);
        QString key;
        if (const auto* app = std::get_if<ProcessOwner::App>(&who.value)) {
            const QString named = appName ? appName(app->bundlePath) : QString();
            // A missing callback or a blank name falls back to the bundle's file name, so such
            // apps don't all merge under one blank key.
            key = named.trimmed().isEmpty() ? bundleFallbackName(app->bundlePath) : named;
        } else {
            key = std::get<ProcessOwner::Process>(who.value).name;
        }
        auto found = keyIndex.constFind(key);
        if (found == keyIndex.constEnd()) {
            found = keyIndex.insert(key, buckets.size());
            buckets.emplace_back(key, std::vector<GroupedProcess>{});
        }
        buckets[found.value()].second.push_back(GroupedProcess{&identity, std::move(who)});
    }

    std::vector<AppGroup> groups;
    groups.reserve(buckets.size());
    for (auto& [key, members] : buckets) {
        AppGroup g;
        g.name = key;
        // One member owned by an app makes the whole group an app, even if standalone processes
        // share its name.
        g.isApp = std::any_of(members.begin(), members.end(),
                              [](const GroupedProcess& m) { return m.owner.isApp(); });

        // An app's root is its main executable with the lowest PID, or the lowest PID of all
        // members when none qualifies. A standalone group takes the largest footprint, ties going
        // to the lower PID: with 300 bytes each, PID 12 beats PID 40.
        std::optional<int32_t> root;
        if (g.isApp) {
            for (const GroupedProcess& m : members) {
                if (isMainExecutable(m) && (!root || m.identity->pid < *root)) root = m.identity->pid;
            }
            if (!root) {
                for (const GroupedProcess& m : members) {
                    if (!root || m.identity->pid < *root) root = m.identity->pid;
                }
            }
        } else {
            const ProcessIdentity* best = nullptr;
            for (const GroupedProcess& m : members) {
                const ProcessIdentity* p = m.identity;
                if (!best || p->footprintBytes > best->footprintBytes ||
                    (p->footprintBytes == best->footprintBytes && p->pid < best->pid)) {
                    best = p;
                }
            }
            // `best` is set here because a bucket is created only when a process is about to be
            // put in it.
            root = best->pid;
        }
        g.rootPID = *root;

        for (const GroupedProcess& m : members) {
            g.memberPIDs.push_back(m.identity->pid);
            if (!m.identity->name.isEmpty()) g.memberNames.push_back(m.identity->name);
            g.cpuPercent += sanitizedCPU(m.identity->cpuPercent);
            g.footprintBytes += m.identity->footprintBytes;
        }
        std::sort(g.memberPIDs.begin(), g.memberPIDs.end());
        std::sort(g.memberNames.begin(), g.memberNames.end(), NameOrder::less);
        // std::unique removes only neighbouring duplicates, so the names have to be sorted first.
        g.memberNames.erase(std::unique(g.memberNames.begin(), g.memberNames.end()), g.memberNames.end());
        groups.push_back(std::move(g));
    }

    std::sort(groups.begin(), groups.end(), [sortByCPU](const AppGroup& a, const AppGroup& b) {
        if (sortByCPU) {
            if (a.cpuPercent != b.cpuPercent) return a.cpuPercent > b.cpuPercent;
        } else if (a.footprintBytes != b.footprintBytes) {
            return a.footprintBytes > b.footprintBytes;
        }
        return NameOrder::less(a.name, b.name);
    });
    return groups;
}

QHash<int32_t, QString> ownerIndex(const std::vector<AppGroup>& groups) {
    QHash<int32_t, QString> index;
    for (const AppGroup& g : groups) {
        // group() puts each identity in one bucket, so a PID can recur here only if the identities
        // repeated it.
        for (int32_t pid : g.memberPIDs) index.insert(pid, g.name);
    }
    return index;
}

}  // namespace AppAttribution
