#include "common/FileLeases.h"
#include "common/ProcessExit.h"
#include "common/Watchdog.h"
#include "platform/DefaultsStore.h"
#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using platform::DefaultsStore;

namespace {

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Every change made so far is on disk (or its failure said).
void written(DefaultsStore& store) {
    ASSERT_TRUE(store.waitForWrites(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

// Both forms answer typed writes with the same typed reads.
void checkTypedRoundTrip(DefaultsStore& store) {
    EXPECT_EQ(store.value("missing"), std::nullopt);
    EXPECT_EQ(store.string("missing"), std::nullopt);
    EXPECT_EQ(store.stringList("missing"), std::nullopt);
    EXPECT_EQ(store.boolean("missing"), std::nullopt);

    store.setValue("ZQVantorix_Language", QStringLiteral("de"));
    store.setValue("ZQVantorix_PinnedApps", QStringList{"Safari", "Mail, Calendar", ""});
    store.setValue("one", QStringList{"only"});
    store.setValue("none", QStringList{});
    store.setValue("VantorixEnergyQA", true);
    EXPECT_EQ(store.string("ZQVantorix_Language"), QStringLiteral("de"));
    EXPECT_EQ(store.stringList("ZQVantorix_PinnedApps"), (QStringList{"Safari", "Mail, Calendar", ""}));
    EXPECT_EQ(store.stringList("one"), QStringList{"only"});
    EXPECT_EQ(store.stringList("none"), QStringList{});
    EXPECT_EQ(store.boolean("VantorixEnergyQA"), true);

    store.remove("ZQVantorix_Language");
    EXPECT_EQ(store.value("ZQVantorix_Language"), std::nullopt);
    EXPECT_EQ(store.string("ZQVantorix_Language"), std::nullopt);
}

TEST(MemoryDefaults, TypedReadsAndWrongTypes) {
    auto store = platform::makeMemoryDefaults();
    checkTypedRoundTrip(*store);

    store->setValue("text", QStringLiteral("true"));
    store->setValue("list", QStringList{"a", "b"});
    store->setValue("number", 7);
    store->setValue("flag", false);
    // Each typed read accepts its own type only.
    EXPECT_EQ(store->stringList("text"), std::nullopt);
    EXPECT_EQ(store->boolean("text"), std::nullopt);
    EXPECT_EQ(store->string("list"), std::nullopt);
    EXPECT_EQ(store->boolean("list"), std::nullopt);
    EXPECT_EQ(store->string("number"), std::nullopt);
    EXPECT_EQ(store->stringList("number"), std::nullopt);
    EXPECT_EQ(store->boolean("number"), std::nullopt);
    EXPECT_EQ(store->string("flag"), std::nullopt);
    EXPECT_EQ(store->boolean("flag"), false);
}

TEST(SettingsDefaults, SameStoreRoundTrip) {
    QTemporaryDir dir;
    auto store = platform::makeSettingsDefaults(dir.filePath("same.ini"));
    checkTypedRoundTrip(*store);
}

// What a later run of the app reads: the file as text, never the writer's in-memory values.
TEST(SettingsDefaults, ValuesSurviveARestart) {
    QTemporaryDir dir;
    const QString written = dir.filePath("written.ini");
    {
        auto store = platform::makeSettingsDefaults(written);
        store->setValue("ZQVantorix_Language", QStringLiteral("zh-Hans"));
        store->setValue("ZQVantorix_PinnedApps", QStringList{"Safari", "Mail, Calendar"});
        store->setValue("one", QStringList{"Xcode"});
        store->setValue("none", QStringList{});
        store->setValue("VantorixEnergyQA", true);
        store->setValue("off", false);
        store->setValue("ZQVantorix_WatchedApp", QStringLiteral("@Invalid()"));
    }
    // QSettings keeps the parsed file of a path for the whole process, so the "next run" reads a
    // copy under another name.
    const QString restarted = dir.filePath("restarted.ini");
    ASSERT_TRUE(QFile::copy(written, restarted));
    auto store = platform::makeSettingsDefaults(restarted);

    EXPECT_EQ(store->string("ZQVantorix_Language"), QStringLiteral("zh-Hans"));
    EXPECT_EQ(store->stringList("ZQVantorix_PinnedApps"), (QStringList{"Safari", "Mail, Calendar"}));
    EXPECT_EQ(store->stringList("one"), QStringList{"Xcode"});
    EXPECT_EQ(store->stringList("none"), QStringList{});
    EXPECT_EQ(store->boolean("VantorixEnergyQA"), true);
    EXPECT_EQ(store->boolean("off"), false);
    EXPECT_EQ(store->string("ZQVantorix_WatchedApp"), QStringLiteral("@Invalid()"));
    EXPECT_EQ(store->string("missing"), std::nullopt);
}

TEST(SettingsDefaults, HandWrittenFileWrongTypes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("hand.ini");
    writeFile(path,
              "[General]\n"
              "list=a, b\n"
              "flag=maybe\n"
              "number=12\n"
              "yes=yes\n"
              "garbage line without equals\n"
              "size=@Size(1 2)\n");
    auto store = platform::makeSettingsDefaults(path);
    EXPECT_EQ(store->string("list"), std::nullopt);  // a list is no string
    EXPECT_EQ(store->stringList("list"), (QStringList{"a", "b"}));
    EXPECT_EQ(store->boolean("list"), std::nullopt);
    EXPECT_EQ(store->boolean("flag"), std::nullopt);
    EXPECT_EQ(store->boolean("yes"), true);
    EXPECT_EQ(store->boolean("number"), std::nullopt);
    EXPECT_EQ(store->string("size"), std::nullopt);
    EXPECT_EQ(store->stringList("size"), std::nullopt);
}

TEST(SettingsDefaults, CorruptFileReadsAsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath("corrupt.ini");
    writeFile(path, QByteArray("\x00\xff\xfe[[[\n=\n\x01\x02", 12));
    auto store = platform::makeSettingsDefaults(path);
    EXPECT_EQ(store->stringList("ZQVantorix_PinnedApps"), std::nullopt);
    EXPECT_EQ(store->string("ZQVantorix_Language"), std::nullopt);
    store->setValue("ZQVantorix_Language", QStringLiteral("en"));
    EXPECT_EQ(store->string("ZQVantorix_Language"), QStringLiteral("en"));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A change rewrites the lines of the keys it changes and no other: comments, order, spacing and
// other programs' sections stay byte for byte. A new key goes at the end of the general section,
// which comes first; a key that has several lines keeps the first.
TEST(SettingsDefaults, OnlyTheLinesOfTheChangedKeysChange) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray before;
        std::function<void(DefaultsStore&)> change;
        QByteArray after;
    } cases[] = {
        {"a key changed", "; mine\n[General]\nzq_vantorix_menubar_style = stacked\nZQVantorix_Language=de\n\n[Other]\nx=1\n",
         [](DefaultsStore& d) { d.setValue("zq_vantorix_menubar_style", QStringLiteral("minimal")); },
         "; mine\n[General]\nzq_vantorix_menubar_style=minimal\nZQVantorix_Language=de\n\n[Other]\nx=1\n"},
        {"a key added", "[General]\nZQVantorix_Language=de\n\n[Other]\nx=1\n",
         [](DefaultsStore& d) { d.setValue("ZQVantorix_PinnedApps", QStringList{"Mail", "Notes"}); },
         "[General]\nZQVantorix_Language=de\nZQVantorix_PinnedApps=Mail, Notes\n\n[Other]\nx=1\n"},
        {"a key removed", "[General]\nZQVantorix_WatchedApp=Mail\n; kept\nZQVantorix_Language=de\n",
         [](DefaultsStore& d) { d.remove("ZQVantorix_WatchedApp"); }, "[General]\n; kept\nZQVantorix_Language=de\n"},
        {"no general section", "; mine\n[Other]\nx=1\n", [](DefaultsStore& d) { d.setValue("ZQVantorix_Language", QStringLiteral("ja")); },
         "[General]\nZQVantorix_Language=ja\n\n; mine\n[Other]\nx=1\n"},
        {"keys before any section", "ZQVantorix_Language=de\n[Other]\nx=1\n",
         [](DefaultsStore& d) { d.setValue("zq_vantorix_menubar_style", QStringLiteral("inline")); },
         "ZQVantorix_Language=de\nzq_vantorix_menubar_style=inline\n[Other]\nx=1\n"},
        {"a key twice", "[General]\nZQVantorix_Language=de\nother=1\nZQVantorix_Language=fr\n",
         [](DefaultsStore& d) { d.setValue("ZQVantorix_Language", QStringLiteral("ko")); }, "[General]\nZQVantorix_Language=ko\nother=1\n"},
        {"no last line break", "[General]\nZQVantorix_Language=de", [](DefaultsStore& d) { d.setValue("ZQVantorix_Language", QStringLiteral("es")); },
         "[General]\nZQVantorix_Language=es\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + ".ini");
        writeFile(path, c.before);
        auto store = platform::makeSettingsDefaults(path);
        c.change(*store);
        written(*store);
        EXPECT_EQ(fileBytes(path), c.after);
    }
}

// Every start stores the pinned list again and removes the older key: a file that already holds
// those values is left as it is (not even rewritten in QSettings' own layout).
TEST(SettingsDefaults, TheFileIsWrittenOnlyWhenAValueChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath("unchanged.ini");
    const QByteArray text =
        "; written by hand\n"
        "[General]\n"
        "ZQVantorix_PinnedApps=Safari, \"Mail, Calendar\"\n"
        "one=Xcode\n"
        "none=@Invalid()\n"
        "ZQVantorix_Language=de\n"
        "VantorixEnergyQA=true\n"
        "count=12\n"
        "timeline.rangeSelection=@ByteArray({\\\"kind\\\":\\\"last24Hours\\\"})\n";
    writeFile(path, text);
    auto store = platform::makeSettingsDefaults(path);
    store->setValue("ZQVantorix_PinnedApps", QStringList{"Safari", "Mail, Calendar"});
    store->setValue("one", QStringList{"Xcode"});
    store->setValue("none", QStringList{});
    store->setValue("ZQVantorix_Language", QStringLiteral("de"));
    store->setValue("VantorixEnergyQA", true);
    store->setValue("count", 12);
    store->setValue("timeline.rangeSelection", QByteArray(R"({"kind":"last24Hours"})"));
    store->remove("ZQVantorix_WatchedApp");
    written(*store);
    EXPECT_EQ(fileBytes(path), text);

    // A value of another type is a change, and so is a changed value: only their lines change.
    store->setValue("count", QStringLiteral("twelve"));
    store->setValue("ZQVantorix_PinnedApps", QStringList{"Safari"});
    written(*store);
    EXPECT_EQ(fileBytes(path), QByteArray(text)
                                   .replace("ZQVantorix_PinnedApps=Safari, \"Mail, Calendar\"", "ZQVantorix_PinnedApps=Safari")
                                   .replace("count=12", "count=twelve"));
    const QString copy = dir.filePath("unchanged-copy.ini");
    ASSERT_TRUE(QFile::copy(path, copy));
    auto reread = platform::makeSettingsDefaults(copy);
    EXPECT_EQ(reread->string("count"), QStringLiteral("twelve"));
    EXPECT_EQ(reread->stringList("ZQVantorix_PinnedApps"), QStringList{"Safari"});
    EXPECT_EQ(reread->string("ZQVantorix_Language"), QStringLiteral("de"));
}

// A settings file of megabytes (no setting of this app is that long) would be parsed and written
// again at every start: above 1 MB it is refused as a pipe is, and left as it is.
TEST(SettingsDefaults, AFileLargerThanAMegabyteIsRefused) {
    QTemporaryDir dir;
    const auto fileOf = [&](const QString& name, qsizetype size) {
        QByteArray text = "[General]\nZQVantorix_Language=de\n";
        text += "padding=" + QByteArray(size - text.size() - 9, 'x') + '\n';
        EXPECT_EQ(text.size(), size);
        writeFile(dir.filePath(name), text);
        return dir.filePath(name);
    };
    const QString largest = fileOf("largest.ini", DefaultsStore::maxSettingsFileBytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::makeSettingsDefaults(largest)->string("ZQVantorix_Language"), QStringLiteral("de"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const QString tooLarge = fileOf("too-large.ini", DefaultsStore::maxSettingsFileBytes + 1);
    const QByteArray before = fileBytes(tooLarge);
    testing::internal::CaptureStderr();
    auto store = platform::makeSettingsDefaults(tooLarge);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("larger than 1 MB"), std::string::npos) << said;
    EXPECT_NE(said.find(tooLarge.toStdString()), std::string::npos) << said;
    EXPECT_EQ(store->string("ZQVantorix_Language"), std::nullopt);
    checkTypedRoundTrip(*store);  // in memory
    EXPECT_EQ(fileBytes(tooLarge), before);
}

// Anything but a regular file at the settings path (a pipe would block the start for good; a link
// would be written through, a dangling one followed to create its target) is moved aside once,
// named on stderr, and a fresh file is written at the first change.
TEST(SettingsDefaults, WhateverButAFileAtThePathIsMovedAsideAndAFreshFileWritten) {
    QTemporaryDir dir;
    const QString nowhere = dir.filePath("nowhere/target.ini");
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        const char* said;
    } cases[] = {
        {"pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, "is a named pipe"},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p + "/x")); }, "is a folder"},
        {"dangling link", [&](const QString& p) { ASSERT_TRUE(QFile::link(nowhere, p)); }, "is a link leading nowhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + ".ini");
        c.make(path);
        testing::internal::CaptureStderr();
        auto store = platform::makeSettingsDefaults(path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store->string("ZQVantorix_Language"), std::nullopt);
        // Nothing is written before a setting changes, and the line says no more.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_NE(said.find("a fresh file is written when a setting changes."), std::string::npos) << said;
        testing::internal::CaptureStderr();
        store->setValue("ZQVantorix_Language", QStringLiteral("de"));
        store->setValue("ZQVantorix_Language", QStringLiteral("fr"));
        store.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path.toStdString() + " " + c.said), std::string::npos) << said;
        EXPECT_NE(said.find(path.toStdString() + ".unreadable"), std::string::npos) << said;
        EXPECT_TRUE(QFileInfo::exists(path + ".unreadable") || QFileInfo(path + ".unreadable").isSymLink());
        // Not copied otherwise: a pipe would block the copy.
        ASSERT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        const QString copy = path + ".copy";
        ASSERT_TRUE(QFile::copy(path, copy));
        EXPECT_EQ(platform::makeSettingsDefaults(copy)->string("ZQVantorix_Language"), QStringLiteral("fr"));
    }
    EXPECT_FALSE(QFileInfo::exists(nowhere));  // never created through the link

    // The standard store finds the file where QSettings keeps it, under the same rule.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("config/ostrawen")));
    writeFile(dir.filePath("config/ostrawen/Vantorix.ini"), "[General]\nZQVantorix_Language=de\n");
    EXPECT_EQ(platform::makeSettingsDefaults()->string("ZQVantorix_Language"), QStringLiteral("de"));
    ASSERT_TRUE(QFile::remove(dir.filePath("config/ostrawen/Vantorix.ini")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("config/ostrawen/Vantorix.ini")).constData(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::makeSettingsDefaults()->string("ZQVantorix_Language"), std::nullopt);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is a named pipe"), std::string::npos);
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", oldConfig);
}

// A list element QSettings writes in its own form ("@String(…)" for text holding NUL) reads back as
// a list of values: the element that is no readable text is skipped, the others kept.
TEST(SettingsDefaults, AnUnreadableListElementIsSkippedAndTheOthersKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("nul.ini");
    writeFile(path,
              "[General]\n"
              "ZQVantorix_PinnedApps=App1, App2, @String(NUL\\0x), App3, @ByteArray(x), App4, @Invalid(), App5\n"
              "first=@String(NUL\\0x), Mail\n"
              "alone=@String(NUL\\0x)\n");
    auto store = platform::makeSettingsDefaults(path);
    EXPECT_EQ(store->stringList("ZQVantorix_PinnedApps"), (QStringList{"App1", "App2", "App3", "App4", "App5"}));
    EXPECT_EQ(store->stringList("first"), QStringList{"Mail"});
    EXPECT_EQ(store->stringList("alone"), QStringList{});
    auto memory = platform::makeMemoryDefaults();
    memory->setValue("list", QStringList{"a", QString::fromUtf8("b\0c", 3), "d"});
    EXPECT_EQ(memory->stringList("list"), (QStringList{"a", "d"}));
}

// A file QSettings cannot read in full (a broken line, bytes that are no UTF-8, an element it
// skips) loses that part when it is written anew: the file as it was is kept beside first, once.
TEST(SettingsDefaults, ADamagedFileIsKeptBesideBeforeItIsFirstRewritten) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray text;
        std::function<void(DefaultsStore&)> read;
    } cases[] = {
        {"a broken line", "[General]\nZQVantorix_Language=de\nthis line has no equals sign\n[unclosed\n", {}},
        {"bytes that are no UTF-8", "[General]\nZQVantorix_Language=d\xff\xfe" "e\n", {}},
        {"a list element skipped", "[General]\nZQVantorix_PinnedApps=App1, @String(NUL\\0x)\n",
         [](DefaultsStore& s) { s.stringList("ZQVantorix_PinnedApps"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + ".ini");
        writeFile(path, c.text);
        testing::internal::CaptureStderr();
        auto store = platform::makeSettingsDefaults(path);
        if (c.read) c.read(*store);
        EXPECT_EQ(fileBytes(path), c.text);  // reading writes nothing
        store->setValue("one", QStringLiteral("1"));
        store->setValue("two", QStringLiteral("2"));
        written(*store);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path.toStdString() + ".unreadable"), std::string::npos) << said;
        EXPECT_EQ(fileBytes(path + ".unreadable"), c.text);
        EXPECT_FALSE(QFileInfo::exists(path + ".unreadable-2"));
        EXPECT_NE(fileBytes(path), c.text);
    }

    // A sound file is rewritten without a copy.
    const QString sound = dir.filePath("sound.ini");
    writeFile(sound, "[General]\nZQVantorix_Language=de\n");
    testing::internal::CaptureStderr();
    platform::makeSettingsDefaults(sound)->setValue("one", QStringLiteral("1"));  // written as it goes
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(QFileInfo::exists(sound + ".unreadable"));
}

// What a person writes into the file by hand while the app runs survives the app's next change of
// another key: the change is written onto the file as it is then. The app's own change of a key
// edited by hand wins, and a key removed by hand stays removed.
TEST(SettingsDefaults, AChangeMadeByHandWhileTheAppRunsIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Vantorix.ini");
    writeFile(path, "[General]\nzq_vantorix_menubar_style=stacked\nZQVantorix_Language=de\n");
    auto store = platform::makeSettingsDefaults(path);
    store->setValue("ZQVantorix_PinnedApps", QStringList{"Mail"});
    written(*store);

    writeFile(path,
              "[General]\n"
              "ZQVantorix_PinnedApps=Mail\n"
              "zq_vantorix_menubar_style=minimal\n"
              "zq_vantorix_menubar_items=cpu, memory\n"
              "timeline.rangeSelection=by hand\n");
    store->setValue("ZQVantorix_PinnedApps", QStringList{"Mail", "Notes"});
    store->setValue("timeline.rangeSelection", QStringLiteral("by the app"));
    written(*store);
    EXPECT_EQ(store->string("zq_vantorix_menubar_style"), QStringLiteral("minimal"));

    const QString copy = dir.filePath("reread.ini");
    ASSERT_TRUE(QFile::copy(path, copy));
    auto reread = platform::makeSettingsDefaults(copy);
    EXPECT_EQ(reread->string("zq_vantorix_menubar_style"), QStringLiteral("minimal"));
    EXPECT_EQ(reread->stringList("zq_vantorix_menubar_items"), (QStringList{"cpu", "memory"}));
    EXPECT_EQ(reread->stringList("ZQVantorix_PinnedApps"), (QStringList{"Mail", "Notes"}));
    EXPECT_EQ(reread->string("timeline.rangeSelection"), QStringLiteral("by the app"));
    EXPECT_EQ(reread->value("ZQVantorix_Language"), std::nullopt);
}

// A person's editor, writing the settings file while the app changes settings: it reads the file as
// it is, adds a line of its own under [General] and saves it as editors do: a new file renamed over
// it, the old file written in place, or the old file emptied first and then written. The two that
// write the old file keep it open a moment before they write.
enum class Editor { renames, writesInPlace, emptiesThenWrites };

class HandEdits {
public:
    HandEdits(QString path, Editor editor) : path_(std::move(path)), editor_(editor) {}
    ~HandEdits() { finish(); }

    // Begins edit number `n`; returns once the editor has the file open (or has saved it). Called
    // on the app's writing thread.
    void edit(int n) {
        finish();
        QByteArray text = fileBytes(path_);
        const qsizetype general = text.indexOf("[General]\n");
        if (general < 0) return;
        text.insert(general + 10, "hand" + QByteArray::number(n) + "=" + QByteArray::number(n) + "\n");
        const QByteArray name = QFile::encodeName(path_);
        if (editor_ == Editor::renames) {
            writeFile(path_ + ".swp", text);
            ::rename(QFile::encodeName(path_ + ".swp").constData(), name.constData());
            made(n);
            return;
        }
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | (editor_ == Editor::emptiesThenWrites ? O_TRUNC : 0));
        if (fd < 0) return;
        made(n);
        late_ = std::async(std::launch::async, [fd, text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            [[maybe_unused]] const ssize_t wrote = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            [[maybe_unused]] const int cut = ::ftruncate(fd, text.size());
            ::close(fd);
        });
    }
    void finish() {
        if (late_.valid()) late_.get();
    }
    std::vector<int> made() const {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    void made(int n) {
        std::lock_guard lock(mutex_);
        made_.push_back(n);
    }

    const QString path_;
    const Editor editor_;
    mutable std::mutex mutex_;
    std::vector<int> made_;
    std::future<void> late_;
};

// A hand edit is never lost to the app's own write, however the editor saves, and a file an editor
// is still writing is never taken half written: the app changes a setting 200 times while an editor
// saves the file again and again just as the app's new file is whole, before it takes the name.
// Every line the editor added, its comment and the pinned apps it found are there at the end, and
// so is the app's last change.
TEST(SettingsDefaults, HandEditsMadeWhileTheAppWritesAreNeverLost) {
    const char* editors[] = {"renames", "writes in place", "empties then writes"};
    for (const Editor editor : {Editor::renames, Editor::writesInPlace, Editor::emptiesThenWrites}) {
        SCOPED_TRACE(editors[int(editor)]);
        Watchdog watchdog(std::string("hand edits, ") + editors[int(editor)], std::chrono::seconds(240));
        QTemporaryDir dir;
        if (editor != Editor::renames && !fileLeasesWork(dir.path())) {
            std::printf("  skipped %s: the file system of %s tells nobody who holds a file open\n", editors[int(editor)],
                        qPrintable(dir.path()));
            continue;
        }
        const QString path = dir.filePath("Vantorix.ini");
        writeFile(path, "; mine\n[General]\nZQVantorix_PinnedApps=Mail, Notes\n");
        auto store = platform::makeSettingsDefaults(path);
        HandEdits edits(path, editor);
        std::atomic<int> writes = 0;
        platform::setDiskStepHook([&](platform::DiskStep step, const QString& at) {
            // Every other time the app's new file is whole, before it takes the name.
            if (step == platform::DiskStep::sync && at.startsWith(dir.path()) && writes++ % 2 == 0) edits.edit(writes);
            return 0;
        });
        // 200 changes, and more until ten edits have met a write, however slow the machine.
        const char* styles[] = {"stacked", "inline", "minimal"};
        int change = 0;
        for (; change < 200 || edits.made().size() < 10; ++change) {
            store->setValue("zq_vantorix_menubar_style", QString::fromLatin1(styles[change % 3]));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        written(*store);
        platform::setDiskStepHook({});
        edits.finish();
        store->setValue("ZQVantorix_Language", QStringLiteral("de"));
        written(*store);

        const QByteArray text = fileBytes(path);
        std::vector<int> lost;
        for (const int n : edits.made())
            if (!text.contains("\nhand" + QByteArray::number(n) + "=" + QByteArray::number(n) + "\n")) lost.push_back(n);
        EXPECT_TRUE(lost.empty()) << lost.size() << " of " << edits.made().size() << " edits lost:\n" << text.toStdString();
        EXPECT_TRUE(text.startsWith("; mine\n[General]\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nZQVantorix_PinnedApps=Mail, Notes\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nzq_vantorix_menubar_style=" + QByteArray(styles[(change - 1) % 3]) + "\n"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("\nZQVantorix_Language=de\n")) << text.toStdString();
    }
}

// A disk that takes its time (or never answers) holds up only the store's own writing thread: a
// change is made and read back at once, also while a write is held, waiting for the write says it is
// not done, and quitting gives up on it at its deadline. Once the disk answers, the held write is on
// it; after quitting, changes are written on the caller's thread.
TEST(SettingsDefaults, ASlowDiskNeverHoldsUpTheCaller) {
    Watchdog watchdog("slow disk", std::chrono::seconds(120));
    QTemporaryDir dir;
    const QString path = dir.filePath("Vantorix.ini");
    writeFile(path, "[General]\nZQVantorix_Language=en\n");
    std::mutex mutex;
    std::condition_variable answer;
    bool held = true;
    std::atomic<int> waiting = 0;
    platform::setDiskStepHook([&](platform::DiskStep step, const QString& at) {
        if (step != platform::DiskStep::sync || !at.startsWith(dir.path())) return 0;
        ++waiting;
        std::unique_lock lock(mutex);
        answer.wait(lock, [&] { return !held; });
        return 0;
    });
    const auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    auto store = platform::makeSettingsDefaults(path);
    store->setValue("ZQVantorix_Language", QStringLiteral("de"));
    ASSERT_TRUE(until([&] { return waiting > 0; })) << "the write never reached the disk";
    store->setValue("zq_vantorix_menubar_style", QStringLiteral("minimal"));
    EXPECT_EQ(store->string("ZQVantorix_Language"), QStringLiteral("de"));
    EXPECT_EQ(store->string("zq_vantorix_menubar_style"), QStringLiteral("minimal"));
    EXPECT_FALSE(store->waitForWrites(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));
    EXPECT_EQ(fileBytes(path), "[General]\nZQVantorix_Language=en\n");
    store->finishWrites(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    {
        std::lock_guard lock(mutex);
        held = false;
    }
    answer.notify_all();
    EXPECT_TRUE(until([&] { return fileBytes(path) == "[General]\nZQVantorix_Language=de\n"; })) << fileBytes(path).toStdString();
    platform::setDiskStepHook({});
    // Written on this thread once the write given up on has ended; until then kept in memory.
    EXPECT_TRUE(until([&] {
        store->setValue("ZQVantorix_Language", QStringLiteral("fr"));
        return fileBytes(path) == "[General]\nZQVantorix_Language=fr\nzq_vantorix_menubar_style=minimal\n";
    })) << fileBytes(path).toStdString();
}

// The settings are read and written without a copy of them anywhere but the runtime folder or
// their own folder, and only while one setting is read or written, so a kill leaves nothing in the
// temporary folder; one a killed copy left while it was writing is removed once a minute old, those
// older versions left in the temporary folder once a day old.
TEST(SettingsDefaults, NoCopyOfTheSettingsStaysOutsideTheirFolder) {
    QTemporaryDir dir;
    const QString temporary = dir.filePath("tmp");
    const QString runtime = dir.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(temporary));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const auto leftover = [](const QString& folder, int ageSeconds) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(folder + "/settings.ini", "[General]\nZQVantorix_Language=de\n");
        const timespec when = {::time(nullptr) - ageSeconds, 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    };
    leftover(temporary + "/vantorix-settings-Older1", 2 * 86400);
    leftover(temporary + "/vantorix-settings-Older2", 120);  // an older version running now
    leftover(runtime + "/vantorix-settings-Killed", 120);
    leftover(runtime + "/vantorix-settings-Going1", 0);
    leftover(dir.filePath("config/.vantorix-settings-Killed"), 120);
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const auto names = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u'|').toStdString();
    };

    const QString path = dir.filePath("config/Vantorix.ini");
    writeFile(path, "[General]\nZQVantorix_Language=de\n");
    {
        auto store = platform::makeSettingsDefaults(path);
        EXPECT_EQ(store->string("ZQVantorix_Language"), QStringLiteral("de"));
        store->setValue("ZQVantorix_Language", QStringLiteral("fr"));
        written(*store);
        EXPECT_EQ(names(temporary), "vantorix-settings-Older2");
        EXPECT_EQ(names(runtime), "vantorix-settings-Going1");
        EXPECT_EQ(names(dir.filePath("config")), "Vantorix.ini");
    }
    // Without a runtime folder of the user's own, the settings folder serves, as briefly; a
    // settings folder yet to be made is made for it. A temporary "folder" that is a file shows
    // that none is used.
    writeFile(dir.filePath("no-tmp"), "");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("no-tmp")));
    for (const QString& unusable : {dir.filePath("missing"), temporary}) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(unusable));
        platform::makeSettingsDefaults(path)->setValue("ZQVantorix_Language", QStringLiteral("ja"));
        auto fresh = platform::makeSettingsDefaults(dir.filePath("new/Vantorix.ini"));
        fresh->setValue("ZQVantorix_Language", QStringLiteral("ko"));
        fresh->setValue("ZQVantorix_PinnedApps", QStringList{"Mail"});
        written(*fresh);
        EXPECT_EQ(platform::makeSettingsDefaults(dir.filePath("new/Vantorix.ini"))->string("ZQVantorix_Language"),
                  QStringLiteral("ko"));
        EXPECT_EQ(names(temporary), "vantorix-settings-Older2");
        EXPECT_EQ(names(dir.filePath("config")), "Vantorix.ini");
        EXPECT_EQ(names(dir.filePath("new")), "Vantorix.ini");
    }
    if (oldTemporary.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTemporary);
    if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    ASSERT_TRUE(QFile::copy(path, path + ".copy"));
    EXPECT_EQ(platform::makeSettingsDefaults(path + ".copy")->string("ZQVantorix_Language"), QStringLiteral("ja"));
}

// A settings file marked read-only is never replaced: the change lives for the run, and the file
// is named once on stderr, however many changes follow.
TEST(SettingsDefaults, AFileThatCannotBeWrittenIsNamedOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("read-only.ini");
    const QByteArray text = "[General]\nZQVantorix_Language=de\n";
    writeFile(path, text);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    testing::internal::CaptureStderr();
    auto store = platform::makeSettingsDefaults(path);
    store->setValue("ZQVantorix_Language", QStringLiteral("fr"));
    written(*store);
    store->setValue("ZQVantorix_PinnedApps", QStringList{"Mail"});
    written(*store);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(path.toStdString() + " cannot be written"), std::string::npos) << said;
    EXPECT_EQ(store->string("ZQVantorix_Language"), QStringLiteral("fr"));
    EXPECT_EQ(fileBytes(path), text);
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::WriteOwner, 0);
}

}  // namespace

// The test program runs this case again as a child of its own, which ends while the standard store
// still writes a change: a hand edit made a moment before makes that write wait for the file to
// settle, so the exit handlers begin meanwhile. The write must end, whole, before they tear down
// the Qt state it parses with (under load this crashed test programs on their way out).
TEST(SettingsDefaults, AWriteStillGoingAsTheProgramEndsIsFinishedFirst) {
    const QByteArray role = qgetenv("VANTORIX_TEST_WRITE_AT_EXIT");
    if (!role.isEmpty()) {
        qputenv("XDG_CONFIG_HOME", qgetenv("VANTORIX_TEST_CONFIG_HOME"));
        platform::DefaultsStore& store = platform::DefaultsStore::standard();
        store.setValue("zq_vantorix_menubar_style", QStringLiteral("minimal"));
        ASSERT_TRUE(store.waitForWrites(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        writeFile(QString::fromLocal8Bit(role), "[General]\nzq_vantorix_menubar_style=stacked\n");
        store.setValue("ZQVantorix_Language", QStringLiteral("de"));
        return;
    }
    QTemporaryDir config;
    const QString path = config.filePath("ostrawen/Vantorix.ini");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("VANTORIX_TEST_CONFIG_HOME", qPrintable(config.path()), 1);
        ::setenv("VANTORIX_TEST_WRITE_AT_EXIT", qPrintable(path), 1);
        ::execl("/proc/self/exe", "defaults_test_child",
                "--gtest_filter=SettingsDefaults.AWriteStillGoingAsTheProgramEndsIsFinishedFirst", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(waitForExit(child, std::chrono::seconds(120))) << "the child never ended";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(path).toStdString(), "[General]\nzq_vantorix_menubar_style=stacked\nZQVantorix_Language=de\n");
}
