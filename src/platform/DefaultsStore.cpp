#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <mutex>

#include <sys/stat.h>

namespace platform {

std::optional<QString> DefaultsStore::string(const QString& key) const {
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QString) return std::nullopt;
    return v->toString();
}

std::optional<QStringList> DefaultsStore::stringList(const QString& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::QStringList) return v->toStringList();
    if (holdsText()) {
        // QSettings writes a one-element list as a plain string and an empty one as "@Invalid()",
        // which reads back as an invalid value.
        if (v->typeId() == QMetaType::QString) return QStringList{v->toString()};
        if (!v->isValid()) return QStringList{};
    }
    return std::nullopt;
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

// Something other than a file at the path (a pipe would block the start for good, a folder or a
// device is no settings file), or a file far larger than any settings this app writes (read and
// written again at length), is refused: the settings then live in memory only.
bool usableSettingsPath(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return true;  // created on first save
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr,
                     "Vantorix: the settings file %s is not a regular file; settings are neither read nor saved.\n",
                     qPrintable(path));
        return false;
    }
    if (info.st_size > DefaultsStore::maxSettingsFileBytes) {
        std::fprintf(stderr, "Vantorix: the settings file %s is larger than 1 MB; settings are neither read nor saved.\n",
                     qPrintable(path));
        return false;
    }
    return true;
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

class SettingsDefaults final : public DefaultsStore {
public:
    explicit SettingsDefaults(const QString& iniPath) {
        if (!usableSettingsPath(iniPath.isEmpty() ? standardSettingsPath() : iniPath)) return;
        settings_ = iniPath.isEmpty() ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                                    QStringLiteral("ostrawen"), QStringLiteral("Vantorix"))
                                      : std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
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
        settings_->sync();
    }
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        if (!settings_) {
            memory_.remove(key);
            return;
        }
        if (!settings_->contains(key)) return;
        settings_->remove(key);
        settings_->sync();
    }

protected:
    bool holdsText() const override { return true; }

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;  // none when the file was refused
    QMap<QString, QVariant> memory_;       // then the values live here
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
