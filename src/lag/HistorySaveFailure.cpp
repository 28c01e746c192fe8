/*
 * Turns the reason a save failed into text for two readers: detailed English lines for the log and
 * short localized messages for the interface. A platform write failure is first mapped to a
 * HistorySaveFailure, which failureReason puts into words and logLine wraps with what happens
 * next. setAsideLine stands apart, reporting a file that had to be replaced. All of these only
 * build text: none touches the disk or prints.
 */
#include "lag/HistorySaveFailure.h"

#include "lag/TimelineSnapshot.h"

// Never gives anotherCopy or namesTaken, which are not write errors and have to be set by whoever
// finds them.
HistorySaveFailure historySaveFailure(platform::WriteFailure failure) {
    switch (failure) {
    case platform::WriteFailure::noSpace: return HistorySaveFailure::noSpace;
    case platform::WriteFailure::readOnly: return HistorySaveFailure::readOnly;
    case platform::WriteFailure::permission: return HistorySaveFailure::permission;
    case platform::WriteFailure::immutable: return HistorySaveFailure::immutable;
    case platform::WriteFailure::other: break;
    }
    return HistorySaveFailure::other;
}

QString failureReason(HistorySaveFailure failure, const QString& folder, const QString& name, const QString& detail) {
    // With both values in one arg call, a "%2" inside the name is not taken for a placeholder.
    const QString what = name.isEmpty() ? folder : QStringLiteral("%1 in %2").arg(name, folder);
    switch (failure) {
    case HistorySaveFailure::anotherCopy: return QStringLiteral("another running copy writes %1").arg(folder);
    case HistorySaveFailure::noSpace: return QStringLiteral("%1 cannot be written: no space left on its disk").arg(what);
    case HistorySaveFailure::readOnly: return QStringLiteral("%1 cannot be written: its disk is read-only").arg(what);
    case HistorySaveFailure::permission:
        // The detail only adds to the reason here, while for immutable below it replaces the
        // default wording.
        return QStringLiteral("%1 cannot be written: no permission to write its folder").arg(what) +
               (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    case HistorySaveFailure::immutable:
        return QStringLiteral("%1 cannot be written: %2").arg(what, detail.isEmpty() ? QStringLiteral("it is marked immutable") : detail);
    case HistorySaveFailure::namesTaken:
        return QStringLiteral("%1 cannot be moved aside: every name up to %2.unreadable-%3 is taken; clear them from %4")
            .arg(what, name)
            .arg(platform::maxAsideNames)
            .arg(folder);
    case HistorySaveFailure::other: break;
    }
    return QStringLiteral("%1 cannot be written").arg(what) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
}

QString logLine(HistorySaveFailure failure, const QString& folder, const QString& name, const QString& detail) {
    const QString line = QStringLiteral("[Vantorix] lag history: ") + failureReason(failure, folder, name, detail);
    // The other failures are expected to pass, so their line promises a later save; this one must
    // not.
    if (failure == HistorySaveFailure::anotherCopy) return line + QStringLiteral("; this one does not save");
    return line + QStringLiteral("; the history is kept in memory and saved once writing works again");
}

// Gives, for example, "a in /b is missing, and it is written afresh" when nothing was found, kept
// or lost.
QString setAsideLine(platform::Occupant found, const QString& folder, const QString& name,
                     const std::optional<QString>& keptAs, bool lost, const QString& problem) {
    using platform::Occupant;
    // `problem` is used only for a regular file; for anything else the kind of thing found is the
    // explanation.
    const QString what = found == Occupant::nothing ? QStringLiteral("is missing")
                         : found == Occupant::file  ? (problem.isEmpty() ? QStringLiteral("cannot be read") : problem)
                                                    : QStringLiteral("is ") + platform::describe(found);
    // For these the link itself was kept, not what it points to, and the line says so.
    const bool link = found == Occupant::link || found == Occupant::linkToNothing || found == Occupant::linkLoop;
    QString line = QStringLiteral("[Vantorix] lag history: %1 in %2 %3").arg(name, folder, what);
    if (keptAs) line += (link ? QStringLiteral("; the link is kept as %1") : QStringLiteral("; it is kept as %1")).arg(*keptAs);
    return line + (lost ? QStringLiteral("; what it held is lost, and it is written afresh")
                        : QStringLiteral(", and it is written afresh"));
}

LocalizedText storageErrorText(HistorySaveFailure failure) {
    switch (failure) {
    case HistorySaveFailure::anotherCopy:
        return LocalizedText::key(QStringLiteral("另一个正在运行的副本在写入卡顿历史，本副本不保存。"));
    case HistorySaveFailure::noSpace:
        return LocalizedText::key(QStringLiteral("磁盘已满，卡顿历史暂存在内存中，腾出空间后会自动保存。"));
    case HistorySaveFailure::readOnly:
        return LocalizedText::key(QStringLiteral("历史记录所在的磁盘为只读，卡顿历史暂存在内存中，可写入后会自动保存。"));
    case HistorySaveFailure::permission:
        return LocalizedText::key(QStringLiteral("没有写入历史记录文件夹的权限，卡顿历史暂存在内存中，获得权限后会自动保存。"));
    case HistorySaveFailure::immutable:
        return LocalizedText::key(QStringLiteral("历史记录文件或其文件夹被标记为不可更改，卡顿历史暂存在内存中，取消该标记后会自动保存。"));
    // Neither has a remedy short enough for the interface, so both share the general text;
    // failureReason carries the details of namesTaken.
    case HistorySaveFailure::namesTaken:
    case HistorySaveFailure::other: break;
    }
    return LocalizedText::key(QStringLiteral("卡顿历史暂时无法保存，已暂存在内存中，会自动重试。"));
}

// A current save failure comes before lost files, and those before unreadable ones. The last text
// is also what a snapshot with no trouble would get, so callers must first know that there is an
// error to show.
LocalizedText storageErrorText(const TimelineSnapshot& snapshot) {
    if (snapshot.saveFailure) return storageErrorText(*snapshot.saveFailure);
    if (snapshot.lostFiles) return LocalizedText::key(QStringLiteral("部分历史记录文件已丢失，其中的记录无法恢复。"));
    return LocalizedText::key(QStringLiteral("部分历史记录无法读取，已保留原始文件。"));
}
