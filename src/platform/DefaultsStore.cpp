#include "platform/DefaultsStore.h"

#include "platform/OwnFiles.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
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
// file as it is then, so that what a person wrote by hand while the app ran is kept. The writes run
// on a queue of their own: the caller only records the change.
class SettingsDefaults final : public DefaultsStore {
public:
    explicit SettingsDefaults(const QString& iniPath)
        : state_(std::make_shared<State>(iniPath.isEmpty() ? standardSettingsPath() : iniPath)) {
        State& state = *state_;
        settingsText::removeLeftovers(state.folder());
        const std::optional<QByteArray> text = state.readAtStart();
        if (!text) return;
        if (!state.take(*text)) {
            say(QStringLiteral("no private folder to read the settings file %1 in; settings are kept for this run only.")
                    .arg(state.path));
            return;
        }
        state.usable = true;
    }
    ~SettingsDefaults() override { finishWrites(std::chrono::steady_clock::now() + std::chrono::seconds(10)); }

    std::optional<QVariant> value(const QString& key) const override {
        std::lock_guard lock(state_->mutex);
        return state_->values.contains(key) ? std::optional(state_->values.value(key)) : std::nullopt;
    }
    void setValue(const QString& key, const QVariant& value) override { change(key, value); }
    void remove(const QString& key) override { change(key, std::nullopt); }

    bool waitForWrites(std::chrono::steady_clock::time_point deadline) override {
        std::unique_lock lock(state_->mutex);
        const uint64_t wanted = state_->requested;
        return state_->written.wait_until(lock, deadline, [&] { return state_->completed >= wanted; });
    }

    void finishWrites(std::chrono::steady_clock::time_point deadline) override {
        std::unique_ptr<SerialQueue> queue;
        {
            std::lock_guard lock(state_->mutex);
            state_->finished = true;
            queue = std::move(queue_);
        }
        if (queue && !queue->stopBy(deadline)) queue->abandon();
    }

protected:
    bool holdsText() const override { return true; }
    void sawUnreadable(const QString&) const override { state_->damaged = true; }

private:
    // Shared with the writing queue, which a frozen disk may keep past the store's end.
    struct State {
        explicit State(QString p) : path(std::move(p)) {}

        const QString path;
        std::mutex mutex;
        std::condition_variable written;  // `completed` moved
        bool usable = false;                 // false: the file was refused, the values live in memory
        bool finished = false;               // the writing queue has ended: writes run on the caller
        QByteArray known;                    // the file's text as last read or written
        QMap<QString, QVariant> fileValues;  // what `known` holds
        QMap<QString, QVariant> values;      // that, with the changes not yet written
        settingsText::Changes pending;       // changes no save has written yet
        uint64_t requested = 0;              // changes made
        uint64_t completed = 0;              // changes written, or given up
        bool writeQueued = false;
        std::atomic<bool> damaged = false;  // `known` could not be read in full
        bool keptDamaged = false;
        bool saidFailure = false;
        // Only the queue's thread (or the caller's, once it has ended) writes: one at a time. Only a
        // write changes `known`, `fileValues` and `keptDamaged` (under `mutex`, for the readers).
        std::mutex writing;

        QString folder() const { return QFileInfo(path).absolutePath(); }

        // Nothing when the file may be neither read nor written: the values then live in memory.
        std::optional<QByteArray> readAtStart() {
            const Occupant found = occupant(path);
            if (found == Occupant::nothing) return QByteArray();  // created on the first save
            if (found != Occupant::file) return setAsideAtStart(found);
            // Not while another program holds it open for writing. (Only a write merges what it read
            // into the file, and waits for a file changed this moment to settle.)
            FileVersion version;
            int error = readSettled(path, maxSettingsFileBytes, std::chrono::milliseconds(0), std::chrono::seconds(1), &version);
            if (error == EAGAIN) error = readFile(path, maxSettingsFileBytes, &version.bytes);
            if (error == 0) return version.bytes;
            if (error == EFBIG) {
                // Read and written again at length at every start, it is no settings file of this app.
                say(QStringLiteral("the settings file %1 is larger than 1 MB; settings are neither read nor saved.").arg(path));
            } else if (error == EINVAL) {
                return setAsideAtStart(occupant(path));  // it changed since it was looked at
            } else {
                say(QStringLiteral("the settings file %1 cannot be read (%2); settings are neither read nor saved.")
                        .arg(path, qt_error_string(error)));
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
            if (const std::optional<QString> kept = setAside(path, QStringLiteral(".unreadable"), &error)) {
                say(QStringLiteral("the settings file %1 is %2; it is kept as %3, and %4.").arg(path, describe(found), *kept, then));
                return true;
            }
            say(QStringLiteral("the settings file %1 is %2 and cannot be moved aside (%3); settings are neither read nor saved.")
                    .arg(path, describe(found), asideError(error)));
            return false;
        }

        QString asideError(int error) const {
            if (error != EEXIST) return qt_error_string(error);
            return QStringLiteral("every name up to %1.unreadable-%2 is taken: clear them from %3")
                .arg(QFileInfo(path).fileName())
                .arg(maxAsideNames)
                .arg(QFileInfo(path).absolutePath());
        }

        // `text` as what the file holds: its values, with the changes not yet written on top.
        bool take(const QByteArray& text) {
            const std::optional<settingsText::Values> read = settingsText::read(text, folder());
            if (!read) return false;
            std::lock_guard lock(mutex);
            fileValues = read->values;
            damaged = read->damaged;
            keptDamaged = false;
            known = text;
            applyPending();
            return true;
        }

        void applyPending() {
            values = fileValues;
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (*it) values.insert(it.key(), **it);
                else values.remove(it.key());
            }
        }

        // Writes what changed onto the file as it stands, until the file taken is the one replaced.
        // `evenIfStuck` false: when a write given up on (a frozen disk) still runs, this change stays
        // in memory rather than wait for it.
        void save(bool evenIfStuck = true) {
            std::unique_lock one(writing, std::defer_lock);
            if (evenIfStuck) one.lock();
            else if (!one.try_lock()) return;
            uint64_t covered = 0;
            settingsText::Changes changes;
            {
                std::lock_guard lock(mutex);
                writeQueued = false;
                covered = requested;
                changes = pending;
            }
            if (!changes.isEmpty()) writeOnto(changes);
            std::lock_guard lock(mutex);
            completed = std::max(completed, covered);
            written.notify_all();
        }

        void writeOnto(const settingsText::Changes& changes) {
            QDir().mkpath(folder());
            // A file that changes again and again between reading and writing is given a few rounds.
            for (int round = 0; round < 20; ++round) {
                FileVersion found;
                int error = readSettled(path, maxSettingsFileBytes, settleTime, std::chrono::seconds(3), &found, {}, known);
                if (error == EINVAL) {
                    const Occupant occupying = occupant(path);
                    if (occupying != Occupant::nothing && occupying != Occupant::file &&
                        !setAsideOccupant(occupying, QStringLiteral("a fresh file is written")))
                        return failed(EEXIST);
                    continue;
                }
                if (error) return failed(error);
                settingsText::Changes effective;
                std::optional<settingsText::Written> next;
                bool keepDamaged = false;
                // Only this thread changes `known`: compared without the lock, and parsed outside it.
                if (found.bytes != known && !take(found.bytes)) return failed(EIO);
                {
                    std::lock_guard lock(mutex);
                    // What the file holds already needs no writing.
                    for (auto it = changes.begin(); it != changes.end(); ++it) {
                        const bool same = *it ? fileValues.contains(it.key()) && storedAs(fileValues.value(it.key()), **it)
                                              : !fileValues.contains(it.key());
                        if (!same) effective.insert(it.key(), *it);
                    }
                    keepDamaged = damaged && !keptDamaged;
                }
                if (!effective.isEmpty()) {
                    next = settingsText::write(found.bytes, effective, folder());
                    if (!next) return failed(EIO);
                    // Text that could not be read in full is written anew without what could not be
                    // read: the file as it was is kept first, once.
                    if (keepDamaged) {
                        int keptError = 0;
                        const std::optional<QString> kept = keepCopy(path, QStringLiteral(".unreadable"), found.bytes, &keptError);
                        if (!kept) return failed(keptError);
                        say(QStringLiteral("the settings file %1 could not be read in full; it is kept as %2 before it is "
                                           "written anew.")
                                .arg(path, *kept));
                        std::lock_guard lock(mutex);
                        keptDamaged = true;
                    }
                    // A settings file made read-only is a configuration locked on purpose: it stays.
                    error = replaceFileIf(path, next->text, found, ReadOnlyFile::keep);
                    if (error == ESTALE) continue;  // changed meanwhile: the change is made again onto it
                    if (error) return failed(error);
                }
                std::lock_guard lock(mutex);
                if (next) {
                    known = next->text;
                    fileValues = next->values;
                    damaged = false;
                }
                // Written, unless changed again meanwhile: the next save writes that.
                for (auto it = changes.begin(); it != changes.end(); ++it)
                    if (pending.contains(it.key()) && pending.value(it.key()) == *it) pending.remove(it.key());
                applyPending();
                saidFailure = false;
                return;
            }
            failed(EAGAIN);
        }

        // Named once until a save works again; what changed stays in memory for the run.
        void failed(int error) {
            {
                std::lock_guard lock(mutex);
                if (saidFailure) return;
                saidFailure = true;
            }
            const QString why = error == EAGAIN ? QStringLiteral("another program keeps changing it") : qt_error_string(error);
            say(QStringLiteral("the settings file %1 cannot be written (%2); changed settings are kept for this run only.")
                    .arg(path, why));
        }
    };

    // A file that changed within this lately is still being written, perhaps, by an editor that
    // empties a file before it writes it anew.
    static constexpr std::chrono::milliseconds settleTime{100};

    void change(const QString& key, const std::optional<QVariant>& value) {
        const std::shared_ptr<State> state = state_;
        bool now = false;
        {
            std::lock_guard lock(state->mutex);
            if (!state->usable) {
                if (value) state->values.insert(key, *value);
                else state->values.remove(key);
                return;
            }
            state->pending.insert(key, value);
            state->applyPending();
            ++state->requested;
            if (state->finished) {
                now = true;
            } else if (!state->writeQueued) {
                if (!queue_) queue_ = std::make_unique<SerialQueue>(QStringLiteral("com.ostrawen.vantorix.settings"));
                state->writeQueued = queue_->async([state] { state->save(); });
            }
        }
        if (now) state->save(false);
    }

    const std::shared_ptr<State> state_;
    std::unique_ptr<SerialQueue> queue_;  // under state_->mutex; made at the first change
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

namespace {
std::atomic<DefaultsStore*> standardMade{nullptr};
}  // namespace

DefaultsStore& DefaultsStore::standard() {
    static SettingsDefaults store{QString()};
    standardMade.store(&store, std::memory_order_release);
    return store;
}

void DefaultsStore::finishStandardWrites(std::chrono::steady_clock::time_point deadline) {
    if (DefaultsStore* store = standardMade.load(std::memory_order_acquire)) store->finishWrites(deadline);
}

std::unique_ptr<DefaultsStore> makeSettingsDefaults(const QString& iniPath) {
    return std::make_unique<SettingsDefaults>(iniPath);
}

std::unique_ptr<DefaultsStore> makeMemoryDefaults() { return std::make_unique<MemoryDefaults>(); }

}  // namespace platform
