/*
 * Maps process names to family keys and sums processes into families. aggregate() indexes the
 * entries by PID, climbs from each one to a root process, and files it under the app name the
 * callback gives for that root or else under the root's cleaned name. The WebKit and unknown keys
 * do not depend on the language: displayText() turns them into text for the reader, and
 * canonicalLegacyName() leads localized names back to them. Nothing is kept between calls.
 */
#include "processes/ProcessFamilies.h"

#include "processes/NameOrder.h"
#include "platform/ProcessSource.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>

namespace ProcessFamilies {

namespace {

// Compared whole and case-sensitively with stored names, so an entry must keep its exact spelling
// even if the translation shown today changes.
const std::array<QString, 8> kLegacyWebKitNames{
    QStringLiteral("WebKit 网页进程"),       QStringLiteral("WebKit web content"),
    QStringLiteral("WebKit Web コンテンツ"), QStringLiteral("WebKit 웹 콘텐츠"),
    QStringLiteral("WebKit-Webinhalte"),     QStringLiteral("Contenu web WebKit"),
    QStringLiteral("Contenido web de WebKit"), QStringLiteral("Conteúdo web do WebKit"),
};

const std::array<QString, 8> kLegacyUnknownNames{
    QStringLiteral("未知进程"),          QStringLiteral("Unknown process"),
    QStringLiteral("不明なプロセス"),    QStringLiteral("알 수 없는 프로세스"),
    QStringLiteral("Unbekannter Prozess"), QStringLiteral("Processus inconnu"),
    QStringLiteral("Proceso desconocido"), QStringLiteral("Processo desconhecido"),
};

// Most processes visited in one climb, the starting one included, so a root is at most 63 parents
// up.
constexpr int kMaxChain = 64;

template <size_t N>
bool isMember(const std::array<QString, N>& set, const QString& name) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

// Running sums of one family. rootFP is the footprint of the root chosen so far and counts only
// while no app has claimed the family.
struct Acc {
    QString name;
    int32_t rootPID = 0;
    bool isApp = false;
    int64_t count = 0;
    double cpu = 0;
    uint64_t fp = 0;
    uint64_t rootFP = 0;
};

}  // namespace

QString cleanName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return unknownFamily;
    // Every name beginning with the key falls into one family, for example
    // "com.apple.WebKit.Networking".
    if (trimmed.startsWith(webKitFamily)) return webKitFamily;
    // One cut only: " Helper" wins over " (", and the cut text is not trimmed again.
    const qsizetype helper = trimmed.indexOf(QStringLiteral(" Helper"));
    // "Foo Helper (Renderer)" becomes "Foo" here; "Foo (GPU)" has no " Helper" and is cut at the
    // parenthesis below.
    if (helper >= 0) return trimmed.left(helper);
    const qsizetype paren = trimmed.indexOf(QStringLiteral(" ("));
    if (paren >= 0) return trimmed.left(paren);
    return trimmed;
}

LocalizedText displayText(const QString& name) {
    if (name == webKitFamily) return LocalizedText::key(QStringLiteral("WebKit 网页进程"));
    if (name == unknownFamily) return LocalizedText::key(QStringLiteral("未知进程"));
    // App names are shown as they are, so one that happens to equal a translation key is not
    // translated.
    return LocalizedText::verbatim(name);
}

QString displayName(const QString& name) { return displayText(name).resolved(); }

QString canonicalLegacyName(const QString& name) {
    if (isMember(kLegacyWebKitNames, name)) return webKitFamily;
    if (name.isEmpty() || isMember(kLegacyUnknownNames, name)) return unknownFamily;
    return name;
}

std::vector<AppFamily> aggregate(const std::vector<ProcEntry>& entries, const AppNameForPID& appNameForPID,
                                 bool sortByCPU) {
    QHash<int32_t, const ProcEntry*> byPID;
    byPID.reserve(static_cast<qsizetype>(entries.size()));
    // The pointers lead into entries, which must stay unchanged during the call. If a PID is
    // listed twice, the later entry serves as its record, though both are counted in the sums.
    for (const ProcEntry& entry : entries) byPID.insert(entry.pid, &entry);

    QHash<int32_t, std::optional<QString>> appNames;
    QHash<int32_t, int32_t> roots;

    auto appName = [&](int32_t pid) -> const std::optional<QString>& {
        auto it = appNames.find(pid);
        if (it == appNames.end()) {
            // A missing name is remembered as well, so the callback is asked at most once per PID.
            it = appNames.insert(pid, appNameForPID ? appNameForPID(pid) : std::nullopt);
        }
        // The reference points into the hash and holds only until the next insert; keep a copy if
        // the name is needed for longer.
        return it.value();
    };

    auto rootOf = [&](int32_t pid) -> int32_t {
        if (const auto memo = roots.constFind(pid); memo != roots.constEnd()) return memo.value();
        int32_t cur = pid;
        std::vector<int32_t> chain;
        QSet<int32_t> visited;
        while (true) {
            chain.push_back(cur);
            visited.insert(cur);
            // Tested before the parent is looked at, so the nearest named process wins, be it the
            // starting one.
            if (appName(cur)) break;
            const auto self = byPID.constFind(cur);
            if (self == byPID.constEnd()) break;
            const int32_t parent = self.value()->ppid;
            if (parent < 2) break;
            const auto parentEntry = byPID.constFind(parent);
            if (parentEntry == byPID.constEnd()) break;
            // Stops below a service manager; otherwise the unrelated programs it started would
            // merge into one family.
            if (platform::isServiceManager(parent, parentEntry.value()->name)) break;
            // Ends a loop in the parent links: with 100 under 200 and 200 under 100, a climb from
            // 100 stops at 200.
            if (visited.contains(parent)) break;
            if (chain.size() >= static_cast<size_t>(kMaxChain)) break;
            cur = parent;
        }
        // All processes on the way share the root. If 300 climbs over 200 to 100, later calls for
        // 200 and 100 are answered at once.
        for (int32_t member : chain) roots.insert(member, cur);
        return cur;
    };

    // Insertion order is kept so that equal families still come out the same way every time.
    QHash<QString, qsizetype> accIndex;
    // accIndex stores positions rather than pointers, because this vector moves its elements as it
    // grows.
    std::vector<Acc> accs;
    for (const ProcEntry& entry : entries) {
        const int32_t root = rootOf(entry.pid);
        const auto rootEntry = byPID.constFind(root);
        const ProcEntry* re = rootEntry == byPID.constEnd() ? nullptr : rootEntry.value();
        const std::optional<QString> app = appName(root);
        // Families merge by key alone: an app named "Foo" and an unnamed root "Foo Helper" end up
        // together.
        const QString key = app ? *app : cleanName(re ? re->name : entry.name);

        auto found = accIndex.constFind(key);
        if (found == accIndex.constEnd()) {
            found = accIndex.insert(key, static_cast<qsizetype>(accs.size()));
            accs.push_back(Acc{key, root, app.has_value(), 0, 0, 0, 0});
        }
        Acc& acc = accs[static_cast<size_t>(found.value())];
        acc.count += 1;
        acc.cpu += entry.cpuPercent;
        acc.fp += entry.footprintBytes;

        const uint64_t rootFootprint = re ? re->footprintBytes : 0;
        // The first root named as an app takes over the family and keeps it. Until then the root
        // with the largest footprint stands for it: after unnamed roots of 50 and 80 MB the second
        // is kept, yet an app root of 10 MB replaces it.
        if (app && !acc.isApp) {
            acc.rootPID = root;
            acc.isApp = true;
        } else if (!acc.isApp && acc.rootFP < rootFootprint) {
            acc.rootPID = root;
            acc.rootFP = rootFootprint;
        }
    }

    std::vector<AppFamily> families;
    families.reserve(accs.size());
    for (const Acc& acc : accs) {
        families.push_back(AppFamily{acc.name, acc.rootPID, acc.count, acc.cpu, acc.fp, acc.isApp});
    }
    // Families equal on both figures are ordered by name, so the culprits kept after truncation
    // do not depend on hashing.
    std::sort(families.begin(), families.end(), [sortByCPU](const AppFamily& a, const AppFamily& b) {
        // The figure not sorted by breaks ties: by CPU, of two families at 20 %, the one with the
        // larger footprint comes first.
        if (sortByCPU) {
            if (a.cpuPercent != b.cpuPercent) return a.cpuPercent > b.cpuPercent;
            if (a.footprintBytes != b.footprintBytes) return a.footprintBytes > b.footprintBytes;
        } else {
            if (a.footprintBytes != b.footprintBytes) return a.footprintBytes > b.footprintBytes;
            if (a.cpuPercent != b.cpuPercent) return a.cpuPercent > b.cpuPercent;
        }
        return NameOrder::less(a.name, b.name);
    });
    // The full list is returned, empty for no entries; cutting it to the top few is left to the
    // caller.
    return families;
}

}  // namespace ProcessFamilies
