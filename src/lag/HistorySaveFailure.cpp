#include "lag/HistorySaveFailure.h"

#include "lag/TimelineSnapshot.h"

HistorySaveFailure historySaveFailure(platform::WriteFailure failure) {
    switch (failure) {
    case platform::WriteFailure::noSpace: return HistorySaveFailure::noSpace;
    case platform::WriteFailure::readOnly: return HistorySaveFailure::readOnly;
    case platform::WriteFailure::permission: return HistorySaveFailure::permission;
    case platform::WriteFailure::other: break;
    }
    return HistorySaveFailure::other;
}

QString logLine(HistorySaveFailure failure, const QString& folder) {
    const QString prefix = QStringLiteral("[Vantorix] lag history: ");
    const QString kept = QStringLiteral("; the history is kept in memory and saved once writing works again");
    switch (failure) {
    case HistorySaveFailure::anotherCopy:
        return prefix + QStringLiteral("another running copy writes %1; this one does not save").arg(folder);
    case HistorySaveFailure::noSpace: return prefix + QStringLiteral("no space left for %1").arg(folder) + kept;
    case HistorySaveFailure::readOnly: return prefix + QStringLiteral("%1 is on a read-only disk").arg(folder) + kept;
    case HistorySaveFailure::permission:
        return prefix + QStringLiteral("no permission to write %1").arg(folder) + kept;
    case HistorySaveFailure::other: break;
    }
    return prefix + QStringLiteral("%1 cannot be written").arg(folder) + kept;
}

QString setAsideLine(platform::Occupant found, const QString& folder, const QString& name,
                     const std::optional<QString>& keptAs, bool lost) {
    using platform::Occupant;
    const QString what = found == Occupant::nothing ? QStringLiteral("is missing")
                         : found == Occupant::file  ? QStringLiteral("cannot be read")
                                                    : QStringLiteral("is ") + platform::describe(found);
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
    case HistorySaveFailure::other: break;
    }
    return LocalizedText::key(QStringLiteral("卡顿历史暂时无法保存，已暂存在内存中，会自动重试。"));
}

LocalizedText storageErrorText(const TimelineSnapshot& snapshot) {
    if (snapshot.saveFailure) return storageErrorText(*snapshot.saveFailure);
    if (snapshot.lostFiles) return LocalizedText::key(QStringLiteral("部分历史记录文件已丢失，其中的记录无法恢复。"));
    return LocalizedText::key(QStringLiteral("部分历史记录无法读取，已保留原始文件。"));
}
