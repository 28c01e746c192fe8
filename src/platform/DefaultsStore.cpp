#include "platform/DefaultsStore.h"

#include "platform/OwnFiles.h"
#include "platform/SettingsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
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

// The settings file follows the rule of our own files (OwnFiles.h): it is read only when it is a
// regular file, by our own bounded read, and replaced only by our own atomic write; QSettings reads
// and writes its text only on copies of its own (SettingsText.h). Each change is written onto the
// file as it is then, so that what a person wrote by hand while the app ran is kept.
class SettingsDefaults final : public DefaultsStore {
public:
    explicit SettingsDefaults(const QString& iniPath)
        : path_(iniPath.isEmpty() ? standardSettingsPath() : iniPath) {
        settingsText::removeLeftovers(folder());
        const std::optional<QByteArray> text = readAtStart();
        if (!text) return;
        if (!take(*text)) {
            say(QStringLiteral("no private folder to read the settings file %1 in; settings are kept for this run only.")
                    .arg(path_));
            return;
        }
        usable_ = true;
    }

    std::optional<QVariant> value(const QString& key) const override {
        std::lock_guard lock(mutex_);
        return values_.contains(key) ? std::optional(values_.value(key)) : std::nullopt;
    }
    void setValue(const QString& key, const QVariant& value) override {
        std::lock_guard lock(mutex_);
        change(key, value);
    }
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        change(key, std::nullopt);
    }

protected:
    bool holdsText() const override { return true; }
    void sawUnreadable(const QString&) const override { damaged_ = true; }

private:
    // Nothing when the file may be neither read nor written: the values then live in memory.
    std::optional<QByteArray> readAtStart() {
        const Occupant found = occupant(path_);
        if (found == Occupant::nothing) return QByteArray();  // created on the first save
        if (found != Occupant::file) return setAsideAtStart(found);
        QByteArray text;
        const int error = readFile(path_, maxSettingsFileBytes, &text);
        if (error == 0) return text;
        if (error == EFBIG) {
            // Read and written again at length at every start, it is no settings file of this app.
            say(QStringLiteral("the settings file %1 is larger than 1 MB; settings are neither read nor saved.").arg(path_));
        } else if (error == EINVAL) {
            return setAsideAtStart(occupant(path_));  // it changed since it was looked at
        } else {
            say(QStringLiteral("the settings file %1 cannot be read (%2); settings are neither read nor saved.")
                    .arg(path_, qt_error_string(error)));
        }
        return std::nullopt;
    }

    std::optional<QByteArray> setAsideAtStart(Occupant found) {
        if (!setAsideOccupant(found, QStringLiteral("a fresh file is written when a setting changes"))) return std::nullopt;
        return QByteArray();
    }

    // Anything but a regular file under the name (a link, wherever it leads; a pipe; a folder) is
    // moved aside, and a fresh file takes its place.
    bool setAsideOccupant(Occupant found, const QString& then) {
        int error = 0;
        if (const std::optional<QString> kept = setAside(path_, QStringLiteral(".unreadable"), &error)) {
            say(QStringLiteral("the settings file %1 is %2; it is kept as %3, and %4.").arg(path_, describe(found), *kept, then));
            return true;
        }
        say(QStringLiteral("the settings file %1 is %2 and cannot be moved aside (%3); settings are neither read nor saved.")
                .arg(path_, describe(found), asideError(error)));
        return false;
    }

    QString asideError(int error) const {
        if (error != EEXIST) return qt_error_string(error);
        return QStringLiteral("every name up to %1.unreadable-%2 is taken: clear them from %3")
            .arg(QFileInfo(path_).fileName())
            .arg(maxAsideNames)
            .arg(QFileInfo(path_).absolutePath());
    }

    // `text` as what the file holds: its values, with the changes not yet written on top.
    bool take(const QByteArray& text) {
        const std::optional<settingsText::Values> read = settingsText::read(text, folder());
        if (!read) return false;
        values_ = read->values;
        damaged_ = read->damaged;
        keptDamaged_ = false;
        known_ = text;
        for (auto it = pending_.begin(); it != pending_.end(); ++it) apply(it.key(), *it);
        return true;
    }

    void apply(const QString& key, const std::optional<QVariant>& value) {
        if (value) values_.insert(key, *value);
        else values_.remove(key);
    }

    void change(const QString& key, const std::optional<QVariant>& value) {
        if (usable_) takeHandEdits();
        // The file is written only when a setting changes.
        const bool same = value ? values_.contains(key) && storedAs(values_.value(key), *value) : !values_.contains(key);
        if (same) return;
        apply(key, value);
        if (!usable_) return;
        pending_.insert(key, value);
        save();
    }

    // The file as a person left it since it was last read or written, so that writing the app's
    // change keeps what they wrote. Whatever cannot be read is left to save(), which names it.
    void takeHandEdits() {
        const Occupant found = occupant(path_);
        QByteArray text;
        if (found == Occupant::file && readFile(path_, maxSettingsFileBytes, &text) != 0) return;
        if (found != Occupant::file && found != Occupant::nothing) return;
        if (text != known_) take(text);
    }

    QString folder() const { return QFileInfo(path_).absolutePath(); }

    void save() {
        QDir().mkpath(folder());
        const std::optional<settingsText::Written> written = settingsText::write(known_, pending_, folder());
        if (!written) return failed(EIO);
        // Text that could not be read in full is written anew without what could not be read: the
        // file as it was is kept first, once.
        if (damaged_ && !keptDamaged_) {
            int error = 0;
            const std::optional<QString> kept = keepCopy(path_, QStringLiteral(".unreadable"), known_, &error);
            if (!kept) return failed(error);
            say(QStringLiteral("the settings file %1 could not be read in full; it is kept as %2 before it is written anew.")
                    .arg(path_, *kept));
            keptDamaged_ = true;
        }
        const Occupant found = occupant(path_);
        if (found != Occupant::nothing && found != Occupant::file &&
            !setAsideOccupant(found, QStringLiteral("a fresh file is written")))
            return failed(EEXIST);
        // A settings file made read-only is a configuration locked on purpose: it stays.
        if (const int error = replaceFile(path_, written->text, ReadOnlyFile::keep)) return failed(error);
        known_ = written->text;
        values_ = written->values;
        pending_.clear();
        damaged_ = false;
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
    mutable std::mutex mutex_;
    bool usable_ = false;                // false: the file was refused, the values live in memory
    QByteArray known_;                   // the file's text as last read or written
    QMap<QString, QVariant> values_;     // what it holds, with the changes not yet written
    settingsText::Changes pending_;      // changes no save has written yet
    mutable std::atomic<bool> damaged_ = false;  // `known_` could not be read in full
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
