// The pinned apps as the settings file holds them: a start never loses or rewrites what the user
// has, an entry that cannot be read is skipped with the others kept, and a file that must be
// rewritten for its damage is kept beside first.

#include "common/FileBytes.h"
#include "engine/HealthReport.h"
#include "platform/DefaultsStore.h"
#include "viewmodel/PinnedApps.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QStringList apps(std::initializer_list<int> numbers) {
    QStringList list;
    for (int n : numbers) list << QStringLiteral("App%1").arg(n);
    return list;
}

TEST(PinnedSettings, AStartKeepsThePinsAndLeavesTheFileAsItIs) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray text;
        QStringList pinned;
    } cases[] = {
        // QSettings writes text holding NUL as "@String(…)": that entry alone is skipped.
        {"an entry holding NUL among eight",
         "[General]\nZQVantorix_PinnedApps=App1, App2, App3, @String(NUL\\0x), App4, App5, App6, App7, App8\n",
         apps({1, 2, 3, 4, 5, 6, 7, 8})},
        {"a hand-written file without pins", "; my settings\n[General]\nZQVantorix_Language=de\n", {}},
        {"pins as stored", "[General]\nZQVantorix_PinnedApps=Safari, Mail\n", {"Safari", "Mail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + ".ini");
        ASSERT_TRUE(writeFileBytes(path, c.text));
        auto defaults = platform::makeSettingsDefaults(path);
        PinnedApps pinned(*defaults);
        EXPECT_EQ(pinned.list(), c.pinned);
        EXPECT_EQ(fileBytes(path), c.text);
    }
}

TEST(PinnedSettings, TheFirstChangeKeepsADamagedFileBesideAndStoresTheReadablePins) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Vantorix.ini");
    const QByteArray text = "[General]\nZQVantorix_PinnedApps=App1, @String(NUL\\0x), App2, App3\n";
    ASSERT_TRUE(writeFileBytes(path, text));
    auto defaults = platform::makeSettingsDefaults(path);
    PinnedApps pinned(*defaults);
    pinned.unpin(QStringLiteral("App2"));
    ASSERT_TRUE(defaults->waitForWrites(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(fileBytes(path + ".unreadable"), text);
    QFile::copy(path, path + ".reread");  // QSettings keeps a path's values for the process
    EXPECT_EQ(platform::makeSettingsDefaults(path + ".reread")->stringList(PinnedAppsLogic::storageKey), apps({1, 3}));
}

// Names that hold invisible format characters (a zero width space pasted with a name) are cleaned as
// direction controls are, so that no entry shows as another name.
TEST(PinnedSettings, InvisibleFormatCharactersAreCleanedFromStoredNames) {
    auto defaults = platform::makeMemoryDefaults();
    defaults->setValue(PinnedAppsLogic::storageKey,
                       QStringList{QString::fromUtf8("Fire\u200Bfox"), QString::fromUtf8("Mail\uFEFFbox"),
                                   QString::fromUtf8("Sla\u2060ck"), QString::fromUtf8("Term\u00ADinal")});
    PinnedApps pinned(*defaults);
    EXPECT_EQ(pinned.list(), (QStringList{"Fire?fox", "Mail?box", "Sla?ck", "Term?inal"}));
}

// The main window's pinned rows and the view model's follow one rule: the query as an entry holds
// it, against each entry lower-cased.
TEST(PinnedSettings, OneRuleDecidesWhichPinnedRowsShow) {
    auto defaults = platform::makeMemoryDefaults();
    defaults->setValue(PinnedAppsLogic::storageKey, QStringList{"Mail", QString::fromUtf8("ÉDITEUR")});
    PinnedApps pinned(*defaults);
    HealthReport report;
    for (const QString& query : {QStringLiteral(" mail "), QString::fromUtf8("éditeur"), QStringLiteral("Slack")}) {
        ZQWatchedAppInfo row;
        row.query = query;
        report.watchedApps.push_back(row);
    }
    const std::vector<ZQWatchedAppInfo> shown = pinned.visibleRows(report);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].query, QStringLiteral(" mail "));
    EXPECT_EQ(shown[1].query, QString::fromUtf8("éditeur"));
}

}  // namespace
