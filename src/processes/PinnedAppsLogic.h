#pragma once
// Keeps the user's list of pinned apps well-formed: at most 8 trimmed, non-empty one-line entries of
// at most 256 characters, distinct without regard to case, in the order first seen.

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace PinnedAppsLogic {

inline constexpr int maxPinned = 8;
// No app has a longer name; a longer entry (from a damaged settings file, say) is cut to this many
// UTF-16 units, never inside a character.
inline constexpr qsizetype maxNameLength = 256;
inline const QString storageKey = QStringLiteral("ZQVantorix_PinnedApps");
inline const QString legacyKey = QStringLiteral("ZQVantorix_WatchedApp");

enum class AddResult { added, alreadyPinned, full, empty };

struct Adding {
    QStringList list;
    AddResult result = AddResult::empty;
    bool operator==(const Adding&) const = default;
};

// A name as an entry holds it: one line as process names are (platform/TextLine.h), trimmed, cut to
// maxNameLength, trimmed again.
QString entryText(const QString& name);
QStringList normalize(const QStringList& list);
// The name as an entry, lower-cased, against each entry lower-cased (entries are not trimmed).
bool contains(const QString& name, const QStringList& in);
Adding adding(const QString& name, const QStringList& to);
// The rows (each with the `query` it was built for) whose query the list still contains, in their
// order: a row unpinned a moment ago is gone at once, before the next report.
template <typename Row>
std::vector<Row> stillPinned(const std::vector<Row>& rows, const QStringList& list) {
    std::vector<Row> kept;
    for (const Row& row : rows)
        if (contains(row.query, list)) kept.push_back(row);
    return kept;
}
QStringList removing(const QString& name, const QStringList& from);
// A stored list (even an empty one) wins; otherwise the older single entry is migrated.
QStringList load(const std::optional<QStringList>& stored, const std::optional<QString>& legacy);
QSet<int64_t> excludedPIDs(const std::vector<std::vector<int64_t>>& families);

}  // namespace PinnedAppsLogic
