/*
 * Exercises the language engine through a test fixture that supplies the stored choice, the
 * preferred system languages and the string tables. A select stores the choice, replaces the
 * shared snapshot and posts a notification; lookups read that snapshot unless the calling thread
 * is inside a context, which pins the snapshot it began with. The later tests probe those
 * contexts: nesting, exceptions, captured runners used on other threads, two engines side by side,
 * and readers racing with selects.
 */
#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "localization/support/TestL10n.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

using testing_l10n::TestL10n;

namespace {

// The key is itself the Chinese text, so a lookup that returns it can mean either Chinese or a
// language without a table.
const QString kNormal = QStringLiteral("正常");

TEST(L10n, StartsFromTheStoredChoice) {
    struct Row {
        std::optional<QString> stored;
        QStringList preferred;
        AppLanguage selection;
        AppLanguage effective;
    };
    // A valid stored code wins over the system list, as "ja" does over "de-DE". No value, "auto"
    // or an unknown code leaves the selection automatic, and the effective language then comes
    // from the list.
    const Row rows[] = {
        {std::nullopt, {"de-DE"}, AppLanguage::automatic, AppLanguage::de},
        {QStringLiteral("auto"), {"fr-CA"}, AppLanguage::automatic, AppLanguage::fr},
        {QStringLiteral("zh-hans"), {"ja-JP"}, AppLanguage::automatic, AppLanguage::ja},  // wrong case
        {QStringLiteral("ja"), {"de-DE", "en"}, AppLanguage::ja, AppLanguage::ja},
        {QStringLiteral("zh-Hans"), {"en"}, AppLanguage::zhHans, AppLanguage::zhHans},
    };
    for (const auto& row : rows) {
        TestL10n l10n(row.stored, row.preferred);
        EXPECT_EQ(l10n.engine().selection(), row.selection) << row.stored.value_or("(none)").toStdString();
        EXPECT_EQ(l10n.engine().effective(), row.effective) << row.stored.value_or("(none)").toStdString();
    }
}

TEST(L10n, KeyThreadContextIsUniquePerInstance) {
    TestL10n a, b;
    const QString key = a.engine().threadContextKey();
    EXPECT_TRUE(key.startsWith(QStringLiteral("Vantorix.Localization.")));
    // The prefix "Vantorix.Localization." is 22 characters long. The remaining 36 are 32 digits
    // and 4 hyphens, so a UUID written with braces would fail here.
    const QString uuid = key.mid(22);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(uuid.count(u'-'), 4);
    EXPECT_NE(key, b.engine().threadContextKey());
}

TEST(L10n, LookupAndLocaleFollowTheEffectiveLanguage) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    EXPECT_EQ(engine.localized(kNormal), QStringLiteral("Normal"));
    // A key missing from the table comes back unchanged, so the caller still has something to
    // show.
    EXPECT_EQ(engine.localized(QStringLiteral("没有这个键")), QStringLiteral("没有这个键"));
    EXPECT_EQ(engine.localized(QStringLiteral(" 正常")), QStringLiteral(" 正常"));  // no trimming
    EXPECT_EQ(engine.htmlLang(), QStringLiteral("en"));
    EXPECT_EQ(engine.locale().language(), QLocale::English);

    engine.select(AppLanguage::zhHans);
    EXPECT_EQ(engine.localized(kNormal), kNormal);
    EXPECT_EQ(engine.htmlLang(), QStringLiteral("zh-CN"));
    EXPECT_EQ(engine.locale().language(), QLocale::Chinese);
    EXPECT_EQ(engine.locale().script(), QLocale::SimplifiedHanScript);

    // A language without a folder shows the keys.
    engine.select(AppLanguage::es);
    EXPECT_EQ(engine.localized(kNormal), kNormal);
    EXPECT_EQ(engine.locale().language(), QLocale::Spanish);
}

TEST(L10n, SelectStoresTheChoiceAndRereadsTheSystem) {
    TestL10n l10n(std::nullopt, {"de-DE"});
    L10n& engine = l10n.engine();
    // Taken after construction, which may already have read the list; only reads caused by the
    // select below count.
    const int readsBefore = l10n.preferredReads();
    l10n.setPreferred({"fr-FR"});
    engine.select(AppLanguage::automatic);
    EXPECT_EQ(l10n.defaults().string(L10n::defaultsKey), QStringLiteral("auto"));
    EXPECT_EQ(engine.selection(), AppLanguage::automatic);
    EXPECT_EQ(engine.effective(), AppLanguage::fr);
    EXPECT_GT(l10n.preferredReads(), readsBefore);

    engine.select(AppLanguage::pt);
    EXPECT_EQ(l10n.defaults().string(L10n::defaultsKey), QStringLiteral("pt"));
    // With the stored value gone, its return can only come from the second select of the same
    // language.
    l10n.defaults().remove(L10n::defaultsKey);
    engine.select(AppLanguage::pt);  // unchanged, but stored again
    EXPECT_EQ(l10n.defaults().string(L10n::defaultsKey), QStringLiteral("pt"));
}

TEST(L10n, EverySelectPostsOnTheMainThread) {
    int argc = 1;
    char name[] = "l10n_test";
    char* argv[] = {name, nullptr};
    // The select made on another thread reaches the observer through this thread's event loop,
    // which needs an application object.
    QCoreApplication app(argc, argv);
    TestL10n l10n(QStringLiteral("en"));
    std::vector<const void*> senders;
    std::vector<bool> onMainThread;
    auto& center = platform::NotificationCenter::shared();
    const auto token = center.addObserver(L10n::didChangeNotification, [&](const QString&, const void* sender) {
        senders.push_back(sender);
        onMainThread.push_back(QThread::currentThread() == app.thread());
    });

    l10n.engine().select(AppLanguage::en);  // same language: posts all the same
    // No events have been processed yet, so a select on the main thread must have notified before
    // returning.
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], &l10n.engine());

    std::thread([&] { l10n.engine().select(AppLanguage::de); }).join();
    // The new language is in effect as soon as the select returns, even if its notification still
    // waits for the event loop.
    EXPECT_EQ(l10n.engine().effective(), AppLanguage::de);
    QElapsedTimer timer;
    timer.start();
    while (senders.size() < 2 && timer.elapsed() < 5000) QCoreApplication::processEvents();
    // Removed before the next assertion, which may leave the test early: the observer refers to
    // local variables that would then be gone.
    center.removeObserver(token);
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true}));
}

TEST(L10n, ContextKeepsItsLanguageWhileSelectRunsInside) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    // Neither the select on this thread nor the one on another changes what the body sees. Both
    // the text and the language stay English, and the body's return value is handed out to the
    // caller.
    const QString inside = engine.withCurrentSnapshot([&] {
        engine.select(AppLanguage::zhHans);
        std::thread([&] { engine.select(AppLanguage::de); }).join();
        return engine.localized(kNormal) + u'|' + rawValue(engine.effective());
    });
    EXPECT_EQ(inside, QStringLiteral("Normal|en"));
    // Both selects did reach the shared snapshot; the later one, German, shows once the context
    // ends.
    EXPECT_EQ(engine.effective(), AppLanguage::de);
    // The free function goes through the shared engine, so it follows the same change.
    EXPECT_EQ(L(QStringLiteral("已用 %@")), QStringLiteral("%@ belegt"));
}

TEST(L10n, NestedContextsUseTheOuterSnapshotAndRestore) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    engine.withCurrentSnapshot([&] {
        engine.select(AppLanguage::de);
        engine.withCurrentSnapshot([&] {
            // German is already selected, but the inner context reuses the outer English snapshot
            // and does not take a new one.
            EXPECT_EQ(engine.effective(), AppLanguage::en);
            engine.select(AppLanguage::fr);
        });
        // Leaving the inner context must not remove the entry that the outer one installed.
        EXPECT_EQ(engine.effective(), AppLanguage::en);  // the outer context is still installed
    });
    EXPECT_EQ(engine.effective(), AppLanguage::fr);
    // No entry left: a fresh context sees the shared snapshot again.
    engine.select(AppLanguage::pt);
    EXPECT_EQ(engine.withCurrentSnapshot([&] { return engine.effective(); }), AppLanguage::pt);
}

TEST(L10n, ExceptionsPassThroughAndRestoreTheContext) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    // The explicit return type makes this a body that returns a value; a lambda that only throws
    // would deduce void.
    EXPECT_THROW(engine.withCurrentSnapshot([&]() -> int {
        engine.select(AppLanguage::de);
        throw std::runtime_error("body failed");
    }), std::runtime_error);
    // Seeing German proves that the English context was removed while the exception passed
    // through.
    EXPECT_EQ(engine.effective(), AppLanguage::de);

    const auto runner = engine.captureContext();
    engine.select(AppLanguage::fr);
    EXPECT_THROW(runner([] { throw std::logic_error("runner body failed"); }), std::logic_error);
    // The runner holds the German snapshot, so French here shows that its context also ended with
    // the throw.
    EXPECT_EQ(engine.effective(), AppLanguage::fr);
}

TEST(L10n, CapturedContextSurvivesASelectAndRunsOnAnotherThread) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    // Holds the English snapshot from here on, whatever is selected later.
    const auto runner = engine.captureContext();
    engine.select(AppLanguage::de);

    // Filled on the worker and read only after the join, so they need no lock.
    QString onWorker, afterOnWorker;
    std::thread([&] {
        runner([&] {
            // The report writer's own scope finds the captured context and keeps it.
            onWorker = engine.withCurrentSnapshot([&] {
                return LocalizedText::key(QStringLiteral("外层 %@"), {LocalizedArg::text(LocalizedText::key(QStringLiteral("内层")))})
                    .resolved();
            });
        });
        afterOnWorker = engine.localized(kNormal);
    }).join();
    // The nested text is resolved in the captured language too, then put in the place of "%@".
    EXPECT_EQ(onWorker, QStringLiteral("Outer [inner]"));
    EXPECT_EQ(afterOnWorker, QStringLiteral("Normal"));  // German again: the entry was removed

    // Called inside another context on this thread: the runner's snapshot wins, then the outer returns.
    engine.withCurrentSnapshot([&] {
        // This outer context began after the select, so it holds German while the runner holds
        // English.
        EXPECT_EQ(engine.effective(), AppLanguage::de);
        runner([&] { EXPECT_EQ(engine.effective(), AppLanguage::en); });
        runner([&] { EXPECT_EQ(engine.effective(), AppLanguage::en); });  // reusable
        EXPECT_EQ(engine.effective(), AppLanguage::de);
    });
}

// Each engine has its own thread context key, so a context of the first leaves the second
// unpinned: the French select stays hidden inside, while the Portuguese one shows at once.
TEST(L10n, ContextsOfTwoInstancesDoNotMix) {
    TestL10n first(QStringLiteral("en"));
    TestL10n second(QStringLiteral("de"));  // now shared()
    first.engine().withCurrentSnapshot([&] {
        first.engine().select(AppLanguage::fr);
        EXPECT_EQ(first.engine().effective(), AppLanguage::en);
        second.engine().select(AppLanguage::pt);
        EXPECT_EQ(second.engine().effective(), AppLanguage::pt);
    });
}

TEST(L10n, ConcurrentReadersAndSelects) {
    TestL10n l10n(QStringLiteral("en"));
    L10n& engine = l10n.engine();
    std::atomic<bool> stop{false};
    // Readers count mismatches here, and the main thread checks the total once they have finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const QString text = engine.localized(kNormal);
                // English and German both give "Normal", Chinese gives the key and French "Normal
                // (fr)". Any other text would not belong to a language in the cycle.
                if (text != QStringLiteral("Normal") && text != kNormal && text != QStringLiteral("Normal (fr)")) ++wrong;
                engine.withCurrentSnapshot([&] {
                    // Two reads in one context must agree, even when a select lands between them.
                    const auto language = engine.effective();
                    if (engine.effective() != language) ++wrong;
                });
            }
        });
    }
    const AppLanguage cycle[] = {AppLanguage::de, AppLanguage::fr, AppLanguage::zhHans, AppLanguage::en};
    // The 200 selects go round the four languages 50 times and end on English, as 199 % 4 is 3.
    for (int i = 0; i < 200; ++i) engine.select(cycle[i % 4]);
    // Has to be set before the joins, because the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
