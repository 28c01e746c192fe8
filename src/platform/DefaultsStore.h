#pragma once
// The user defaults: a small typed key-value store. QSettings-backed in the app, in memory in tests.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

namespace platform {

class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    // Typed reads: absent when the key is missing or holds another type. A list keeps the elements
    // that are text and skips the others (and any text holding NUL, which no setting holds).
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    // A settings file larger than this is not read, like one that is no regular file.
    static constexpr long long maxSettingsFileBytes = 1024 * 1024;

    // A store on disk writes its changes on a thread of its own, so that a slow disk never holds up
    // the caller. Waits until every change made so far is written (or its failure named): false when
    // `deadline` came first.
    virtual bool waitForWrites(std::chrono::steady_clock::time_point /*deadline*/) { return true; }
    // As the program quits: waits for the writes as waitForWrites does, then ends the writing thread
    // (left to end on its own when the deadline came first: a write held by a frozen disk). Later
    // changes are written on the caller's thread.
    virtual void finishWrites(std::chrono::steady_clock::time_point /*deadline*/) {}

    // The store of the running app: an INI file in the user's config folder
    // (organisation "ostrawen", application "Vantorix").
    static DefaultsStore& standard();
    // finishWrites on the standard store, if it was ever made. For a program whose application
    // object outlives main (the test programs): the writing thread must end before the exit handlers
    // tear down the Qt state its writes use.
    static void finishStandardWrites(std::chrono::steady_clock::time_point deadline);

protected:
    // True for a store that keeps every value as text (an INI file read back from disk): its typed
    // reads also accept the text forms QSettings writes.
    virtual bool holdsText() const { return false; }
    // A typed read of `key` skipped part of what is stored: the store holds damage.
    virtual void sawUnreadable(const QString& /*key*/) const {}
};

// Backed by an INI file at a given path (or the standard location when the path is empty), by the
// rule of our own files (OwnFiles.h). The file is written only when a value changes, atomically,
// never through a link, on a thread of its own, and onto the file as it is then: a change made by
// hand while the app runs is kept (the app's own change of the same key wins), and only the lines
// of the keys the app changed are written. A file being written by another program is taken only
// once it has settled, and the new file takes its place only while the one it was made from still
// stands there; otherwise the change is made again onto what came. No copy of it stays anywhere
// else. Anything but a regular file under its name is moved aside, named on stderr, and a fresh
// file is written. A file that could not be read in full is copied aside once before it is first
// written anew. A file larger than maxSettingsFileBytes, or one that cannot be read, is neither
// read nor written (one line on stderr): the values then live in memory. A file that cannot be
// written (read-only) is named once on stderr; its values changed in the run live in memory.
std::unique_ptr<DefaultsStore> makeSettingsDefaults(const QString& iniPath = {});
// Backed by a map; for tests.
std::unique_ptr<DefaultsStore> makeMemoryDefaults();

}  // namespace platform
