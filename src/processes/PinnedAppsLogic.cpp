#include "processes/PinnedAppsLogic.h"

#include "platform/TextLine.h"

namespace PinnedAppsLogic {

namespace {

// An entry that is only "zq" (any case) is not an app anyone can pin.
bool isReservedKey(const QString& key) { return key == QStringLiteral("zq"); }

}  // namespace

QString entryText(const QString& name) {
    QString text = name.trimmed();
    if (text.size() > maxNameLength) {
        qsizetype cut = maxNameLength;
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text.truncate(cut);
    }
    // One line as process names are: an entry from a damaged settings file keeps no line break,
    // escape or direction override.
    return platform::oneLine(std::move(text)).trimmed();
}

QStringList normalize(const QStringList& list) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : list) {
        const QString trimmed = entryText(entry);
        if (trimmed.isEmpty()) continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        if (isReservedKey(key)) continue;
        result.append(trimmed);
        if (result.size() == maxPinned) break;
    }
    return result;
}

bool contains(const QString& name, const QStringList& in) {
    const QString key = entryText(name).toLower();
    if (key.isEmpty()) return false;
    for (const QString& entry : in) {
        if (entry.toLower() == key) return true;
    }
    return false;
}

Adding adding(const QString& name, const QStringList& to) {
    QStringList current = normalize(to);
    const QString trimmed = entryText(name);
    if (trimmed.isEmpty()) return {std::move(current), AddResult::empty};
    if (contains(trimmed, current)) return {std::move(current), AddResult::alreadyPinned};
    // normalize would drop this entry again, so accepting it would report a pin that vanishes.
    if (isReservedKey(trimmed.toLower())) return {std::move(current), AddResult::empty};
    if (current.size() < maxPinned) {
        current.append(trimmed);
        return {std::move(current), AddResult::added};
    }
    return {std::move(current), AddResult::full};
}

QStringList removing(const QString& name, const QStringList& from) {
    const QString key = entryText(name).toLower();
    QStringList result = normalize(from);
    if (key.isEmpty()) return result;
    result.removeIf([&key](const QString& entry) { return entry.toLower() == key; });
    return result;
}

QStringList load(const std::optional<QStringList>& stored, const std::optional<QString>& legacy) {
    if (stored) return normalize(*stored);
    return normalize(QStringList{legacy.value_or(QString())});
}

QSet<int64_t> excludedPIDs(const std::vector<std::vector<int64_t>>& families) {
    QSet<int64_t> result;
    for (const auto& family : families) {
        for (int64_t pid : family) result.insert(pid);
    }
    return result;
}

}  // namespace PinnedAppsLogic
