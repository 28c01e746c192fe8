#include "platform/DefaultsStore.h"

#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {

std::optional<QString> DefaultsStore::string(const QString& key) const {
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString) return std::nullopt;
    return v->toString();
}

std::optional<QStringList> DefaultsStore::stringList(const QString& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    // No text of ours holds NUL: an element that does is damage, skipped as one that is no text.
    QStringList list;
    bool skipped = false;
    const auto take = [&](const QVariant& element) {
        if (element.typeId() == QMetaType::QString && !element.toString().contains(QChar(u'\0')))
            list.append(element.toString());
        else
            skipped = true;
    };
    if (v->typeId() == QMetaType::QStringList) {
        for (const QString& text : v->toStringList()) take(text);
    } else if (holdsText() && v->typeId() == QMetaType::QVariantList) {
        // A list holding an element QSettings writes in its own form ("@String(…)", "@ByteArray(…)")
        // reads back as a list of values: each element that is text is taken, the others skipped.
        for (const QVariant& element : v->toList()) take(element);
    } else if (holdsText() && v->typeId() == QMetaType::QString) {
        // QSettings writes a one-element list as a plain string and an empty one as "@Invalid()",
        // which reads back as an invalid value.
        take(*v);
    } else if (!holdsText() || v->isValid()) {
        return std::nullopt;
    }
    if (skipped) sawUnreadable(key);
    return list;
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::Bool) return v->toBool();
    if (holdsText() && v->typeId() == QMetaType::QString) {
        const QString s = v->toString().trimmed().toLower();
        if (s == u"true" || s == u"1" || s == u"yes") return true;
        if (s == u"false" || s == u"0" || s == u"no") return false;
    }
    return std::nullopt;
}

namespace {

// Where QSettings keeps the user's INI file of organisation "ostrawen", application "Vantorix".
QString standardSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/ostrawen/Vantorix.ini");
}

// What QSettings reads back from its INI file for `value`: numbers and truth values come back as
// their text, a one-element list as its element, an empty list as an invalid value.
bool storedAs(const QVariant& stored, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        if (stored.typeId() == QMetaType::QStringList) return stored.toStringList() == list;
        if (list.isEmpty()) return !stored.isValid();
        return list.size() == 1 && stored.typeId() == QMetaType::QString && stored.toString() == list.front();
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return stored.typeId() == QMetaType::QString ? stored.toString() == value.toString() : stored == value;
    default: return stored.typeId() == value.typeId() && stored == value;
    }
}

void say(const QString& line) { std::fprintf(stderr, "Vantorix: %s\n", qPrintable(line)); }

// Text QSettings would read other than it was written: decoding invalid UTF-8 loses bytes.
bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The settings file follows the rule of our own files (OwnFiles.h): it is read only when it is a
// regular file, by our own bounded read, and replaced only by our own atomic write. QSettings, which
// would open a pipe and write through a link, parses and writes a private copy in a folder of
// our own, from which each change is written to the real file.
class SettingsDefaults final : public DefaultsStore {
public:
    explicit SettingsDefaults(const QString& iniPath)
        : path_(iniPath.isEmpty() ? standardSettingsPath() : iniPath) {
        if (!readOriginal()) return;
        copy_.emplace(QDir::tempPath() + QStringLiteral("/vantorix-settings-XXXXXX"));
        if (!copy_->isValid()) {
            say(QStringLiteral("no private folder for the settings (%1); settings are kept for this run only.")
                    .arg(copy_->errorString()));
            return;
        }
        const QString copyPath = copy_->filePath(QStringLiteral("settings.ini"));
        QFile copy(copyPath);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(original_) != original_.size()) {
            say(QStringLiteral("cannot copy the settings to %1; settings are kept for this run only.").arg(copyPath));
            return;
        }
        copy.close();
        settings_ = std::make_unique<QSettings>(copyPath, QSettings::IniFormat);
        settings_->allKeys();  // parsed now, so its status tells
        damaged_ = settings_->status() == QSettings::FormatError || !validUtf8(original_);
    }

    std::optional<QVariant> value(const QString& key) const override {
        std::lock_guard lock(mutex_);
        if (!settings_) return memory_.contains(key) ? std::optional(memory_.value(key)) : std::nullopt;
        if (!settings_->contains(key)) return std::nullopt;
        return settings_->value(key);
    }
    void setValue(const QString& key, const QVariant& value) override {
        std::lock_guard lock(mutex_);
        if (!settings_) {
            memory_.insert(key, value);
            return;
        }
        // The file is written only when a setting changes.
        if (settings_->contains(key) && storedAs(settings_->value(key), value)) return;
        settings_->setValue(key, value);
        save();
    }
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        if (!settings_) {
            memory_.remove(key);
            return;
        }
        if (!settings_->contains(key)) return;
        settings_->remove(key);
        save();
    }

protected:
    bool holdsText() const override { return true; }
    void sawUnreadable(const QString&) const override { damaged_ = true; }

private:
    // False when the file may be neither read nor written: the values then live in memory.
    bool readOriginal() {
        const Occupant found = occupant(path_);
        if (found == Occupant::nothing) return true;  // created on the first save
        if (found != Occupant::file) return setAsideOccupant(found);
        const int error = readFile(path_, maxSettingsFileBytes, &original_);
        if (error == 0) return true;
        if (error == EFBIG) {
            // Read and written again at length at every start, it is no settings file of this app.
            say(QStringLiteral("the settings file %1 is larger than 1 MB; settings are neither read nor saved.").arg(path_));
        } else if (error == EINVAL) {
            return setAsideOccupant(occupant(path_));  // it changed since it was looked at
        } else {
            say(QStringLiteral("the settings file %1 cannot be read (%2); settings are neither read nor saved.")
                    .arg(path_, qt_error_string(error)));
        }
        return false;
    }

    // Anything but a regular file under the name (a link, wherever it leads; a pipe; a folder) is
    // moved aside, and a fresh file takes its place at the first save.
    bool setAsideOccupant(Occupant found) {
        if (const std::optional<QString> kept = setAside(path_, QStringLiteral(".unreadable"))) {
            say(QStringLiteral("the settings file %1 is %2; it is kept as %3, and a fresh file is written.")
                    .arg(path_, describe(found), *kept));
            return true;
        }
        say(QStringLiteral("the settings file %1 is %2 and cannot be moved aside; settings are neither read nor saved.")
                .arg(path_, describe(found)));
        return false;
    }

    void save() {
        settings_->sync();
        QByteArray bytes;
        // FormatError stays from reading a damaged file; only a failed write of the copy counts.
        if (settings_->status() == QSettings::AccessError ||
            readFile(settings_->fileName(), maxSettingsFileBytes, &bytes) != 0)
            return failed(EIO);
        // A damaged file is rewritten without what could not be read: the file as it was is kept
        // first, once.
        if (damaged_ && !keptDamaged_) {
            const std::optional<QString> kept = keepCopy(path_, QStringLiteral(".unreadable"), original_);
            if (!kept) return failed(EIO);
            say(QStringLiteral("the settings file %1 could not be read in full; it is kept as %2 before it is written anew.")
                    .arg(path_, *kept));
            keptDamaged_ = true;
        }
        const Occupant found = occupant(path_);
        if (found != Occupant::nothing && found != Occupant::file && !setAsideOccupant(found)) return failed(EEXIST);
        QDir().mkpath(QFileInfo(path_).absolutePath());
        if (const int error = replaceFile(path_, bytes)) return failed(error);
        saidFailure_ = false;
    }

    // Named once until a save works again; what changed stays in memory for the run.
    void failed(int error) {
        if (saidFailure_) return;
        saidFailure_ = true;
        say(QStringLiteral("the settings file %1 cannot be written (%2); changed settings are kept for this run only.")
                .arg(path_, qt_error_string(error)));
    }

    const QString path_;
    QByteArray original_;  // the file as it was read
    std::optional<QTemporaryDir> copy_;  // where QSettings keeps its copy
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;  // none when the file was refused
    QMap<QString, QVariant> memory_;       // then the values live here
    mutable std::atomic<bool> damaged_ = false;
    bool keptDamaged_ = false;
    bool saidFailure_ = false;
};

class MemoryDefaults final : public DefaultsStore {
public:
    std::optional<QVariant> value(const QString& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return *it;
    }
    void setValue(const QString& key, const QVariant& value) override {
        std::lock_guard lock(mutex_);
        values_.insert(key, value);
    }
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        values_.remove(key);
    }

private:
    mutable std::mutex mutex_;
    QMap<QString, QVariant> values_;
};

}  // namespace

DefaultsStore& DefaultsStore::standard() {
    static SettingsDefaults store{QString()};
    return store;
}

std::unique_ptr<DefaultsStore> makeSettingsDefaults(const QString& iniPath) {
    return std::make_unique<SettingsDefaults>(iniPath);
}

std::unique_ptr<DefaultsStore> makeMemoryDefaults() { return std::make_unique<MemoryDefaults>(); }

}  // namespace platform
