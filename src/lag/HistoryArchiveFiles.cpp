#include "lag/HistoryArchiveFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString rawValue(DayFileKind kind) {
    switch (kind) {
    case DayFileKind::minutes: return QStringLiteral("minutes");
    case DayFileKind::events: return QStringLiteral("events");
    case DayFileKind::summary: return QStringLiteral("summary");
    }
    return {};
}

namespace {

class AtomicFileWriter final : public HistoryFileWriter {
public:
    bool makeDirectory(const QString& path) override { return QDir().mkpath(path); }

    bool write(const QString& path, const QByteArray& bytes) override {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    }

    bool rename(const QString& from, const QString& to) override {
        if (QFileInfo::exists(to)) return false;
        return QFile::rename(from, to);
    }
};

}  // namespace

std::shared_ptr<HistoryFileWriter> atomicFileWriter() { return std::make_shared<AtomicFileWriter>(); }

HistoryArchiveFiles::HistoryArchiveFiles(const std::optional<QString>& timelineFile,
                                         std::shared_ptr<HistoryFileWriter> writer)
    : directory_(directoryFor(timelineFile)), writer_(writer ? std::move(writer) : atomicFileWriter()) {}

std::optional<QString> HistoryArchiveFiles::directoryFor(const std::optional<QString>& timelineFile) {
    if (!timelineFile || timelineFile->isEmpty()) return std::nullopt;
    const QFileInfo info(*timelineFile);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".history"));
}

std::optional<QString> HistoryArchiveFiles::file(const QString& key, DayFileKind kind) const {
    return path(key + QLatin1Char('.') + rawValue(kind) + QStringLiteral(".json"));
}

std::optional<QString> HistoryArchiveFiles::path(const QString& name) const {
    if (!directory_) return std::nullopt;
    return *directory_ + QLatin1Char('/') + name;
}

bool HistoryArchiveFiles::exists(const std::optional<QString>& path) {
    return path && QFileInfo::exists(*path);
}

FileBytes HistoryArchiveFiles::read(const std::optional<QString>& path, qint64 maxBytes) const {
    FileBytes result;
    if (!path) return result;
    QFile file(*path);
    if (!file.exists()) return result;
    result.status = FileBytes::Status::damaged;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return result;
    QByteArray bytes = file.readAll();
    // A file that grew while we read is refused as well.
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes) return result;
    result.status = FileBytes::Status::ok;
    result.bytes = std::move(bytes);
    return result;
}

bool HistoryArchiveFiles::makeDirectory() const { return directory_ && writer_->makeDirectory(*directory_); }

bool HistoryArchiveFiles::write(const QString& path, const QByteArray& bytes) const {
    return writer_->write(path, bytes);
}

bool HistoryArchiveFiles::rename(const QString& from, const QString& to) const { return writer_->rename(from, to); }

std::optional<QStringList> HistoryArchiveFiles::listNames() const {
    if (!directory_) return QStringList{};
    const QDir dir(*directory_);
    if (!dir.exists() || !dir.isReadable()) return std::nullopt;
    // An iterator rather than entryList, which builds and sorts a file-information list first: a
    // folder of ten years holds eleven thousand names.
    QStringList names;
    QDirIterator it(*directory_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}
