/*
 * Checks that the controller's selection and effective language keep in step with the localization
 * engine beneath it, wherever a change starts. The controller tests build an engine and a
 * controller from the system's languages and an optional stored code, then change the language
 * through the controller, the engine or a locale event. A select on the controller shows at once,
 * while one made on the engine arrives through the event loop, so those tests drain it first.
 * Counting the changed signal tells which fields really moved.
 */
#include "ui_style/LanguageController.h"
#include "ui_style/LanguageMenuItems.h"

#include "platform/NotificationCenter.h"
#include "ui_style/support/UiTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using uitest::drainEvents;

// Counts the change notices the controller publishes.
struct Controller : uitest::TestController {
    explicit Controller(QStringList system, std::optional<QString> stored = std::nullopt)
        : TestController(std::move(system), std::move(stored)) {
        // The base class has already built the controller, so anything it publishes while being
        // constructed is not counted.
        QObject::connect(&controller, &LanguageController::changed, [this] { ++changes; });
    }
    int changes = 0;
};

TEST(LanguageControllerTest, StartsFromTheEngine) {
    Controller c({QStringLiteral("de-DE")}, QStringLiteral("ja"));
    EXPECT_EQ(c.controller.selection(), AppLanguage::ja);
    EXPECT_EQ(c.controller.effective(), AppLanguage::ja);

    // With nothing stored the selection is automatic, and fr-CA resolves to fr by its language
    // part.
    Controller automatic({QStringLiteral("fr-CA")});
    EXPECT_EQ(automatic.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(automatic.controller.effective(), AppLanguage::fr);
}

TEST(LanguageControllerTest, SelectUpdatesBothFieldsBeforeReturning) {
    Controller c({QStringLiteral("de-DE")}, QStringLiteral("ja"));
    // Both fields move here: selection from ja to automatic, effective from ja to de. The checks
    // follow without drainEvents, since callers may read the new values straight away.
    c.controller.select(AppLanguage::automatic);
    EXPECT_EQ(c.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(c.controller.effective(), AppLanguage::de);
    EXPECT_EQ(c.changes, 2);  // one notice per field
    drainEvents();
    EXPECT_EQ(c.changes, 2);  // the notification's later sync finds nothing to do
}

TEST(LanguageControllerTest, SelectingTheSameLanguageStoresButPublishesNothing) {
    Controller c({QStringLiteral("en-US")}, QStringLiteral("ko"));
    int posts = 0;
    // Declared after posts, so this context is destroyed before the counter the observer writes
    // to.
    QObject context;
    platform::NotificationCenter::shared().addObserver(
        L10n::didChangeNotification, [&posts](const QString&, const void*) { ++posts; }, &context);
    c.controller.select(AppLanguage::ko);
    drainEvents();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(c.changes, 0);
}

TEST(LanguageControllerTest, OnlyTheChangedFieldPublishes) {
    Controller c({QStringLiteral("en-GB")}, QStringLiteral("en"));
    c.controller.select(AppLanguage::automatic);  // effective stays English
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(c.controller.effective(), AppLanguage::en);
}

TEST(LanguageControllerTest, MirrorsASelectMadeElsewhereOnALaterTurn) {
    Controller c({QStringLiteral("en-US")});
    c.languages.engine().select(AppLanguage::zhHans);
    EXPECT_EQ(c.controller.selection(), AppLanguage::automatic);  // not yet: the sync is a later task
    drainEvents();
    EXPECT_EQ(c.controller.selection(), AppLanguage::zhHans);
    EXPECT_EQ(c.controller.effective(), AppLanguage::zhHans);
    EXPECT_EQ(c.changes, 2);
}

TEST(LanguageControllerTest, MirrorsASelectMadeOnAnotherThread) {
    Controller c({QStringLiteral("en-US")});
    QThread* worker = QThread::create([&c] { c.languages.engine().select(AppLanguage::pt); });
    worker->start();
    worker->wait();
    delete worker;
    // The worker has finished, but the controller hears of its select through this thread's queue.
    // The limit of 5 seconds turns a lost notification into a failed expectation instead of a
    // hang.
    QElapsedTimer waited;
    waited.start();
    while (c.controller.effective() != AppLanguage::pt && waited.elapsed() < 5000) drainEvents();
    EXPECT_EQ(c.controller.selection(), AppLanguage::pt);
    EXPECT_EQ(c.controller.effective(), AppLanguage::pt);
}

TEST(LanguageControllerTest, SystemLocaleChangeReResolvesOnlyAutomatic) {
    Controller pinned({QStringLiteral("en-US")}, QStringLiteral("ja"));
    // The engine reads this list through a callback, so changing it announces nothing; the locale
    // event below prompts the new look.
    pinned.languages.preferred = {QStringLiteral("fr-FR")};
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    drainEvents();
    EXPECT_EQ(pinned.controller.effective(), AppLanguage::ja);
    EXPECT_EQ(pinned.changes, 0);

    Controller following({QStringLiteral("en-US")});
    following.languages.preferred = {QStringLiteral("fr-FR")};
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    drainEvents();
    EXPECT_EQ(following.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(following.controller.effective(), AppLanguage::fr);
    // Effective goes from en to fr while selection stays automatic, hence one notice and not two.
    EXPECT_EQ(following.changes, 1);
}

TEST(LanguageControllerTest, ALocaleChangeOfAWidgetIsNotTheSystems) {
    Controller c({QStringLiteral("en-US")});
    // A different list makes a wrong reaction visible: resolving again would give de.
    c.languages.preferred = {QStringLiteral("de-DE")};
    QObject someObject;
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&someObject, &localeChange);
    drainEvents();
    EXPECT_EQ(c.controller.effective(), AppLanguage::en);
}

// The language menu's reopen item goes to the one way the application starts anew, whatever menu
// holds it.
TEST(LanguageControllerRelaunch, TheReopenItemGoesToTheApplicationsNewStart) {
    int reopened = 0;
    LanguageController::setRelaunch([&] { ++reopened; });
    LanguageMenuItems menu;
    const QList<QAction*> items = menu.actions();
    ASSERT_FALSE(items.isEmpty());
    items.back()->trigger();
    EXPECT_EQ(reopened, 1);
    // The handler belongs to the class, not to an instance, and refers to the local counter, so it
    // must be cleared before this test returns.
    LanguageController::setRelaunch({});
    items.back()->trigger();  // nothing to start anew with: a beep only
    EXPECT_EQ(reopened, 1);
}

}  // namespace
