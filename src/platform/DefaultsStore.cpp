#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QMap>
#include <QSettings>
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

class SettingsDefaults final : public DefaultsStore {
public:
    explicit SettingsDefaults(const QString& iniPath)
        : settings_(iniPath.isEmpty()
                        ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                      QStringLiteral("ostrawen"), QStringLiteral("Vantorix"))
                        : std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

    std::optional<QVariant> value(const QString& key) const override {
        std::lock_guard lock(mutex_);
        if (!settings_->contains(key)) return std::nullopt;
        return settings_->value(key);
    }
    void setValue(const QString& key, const QVariant& value) override {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
        settings_->sync();
    }
    void remove(const QString& key) override {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
        settings_->sync();
    }

protected:
    bool holdsText() const override { return true; }

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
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
