// Qt's own texts (its dialogs and standard buttons) in the language the app shows, switched with it.

#include "localization/QtTranslations.h"
#include "localization/support/TestL10n.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using testing_l10n::TestL10n;

// translate() returns its source text when no installed translator knows it, so "Cancel" means
// either English or no catalogue.
QString cancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }
QString lookIn() { return QCoreApplication::translate("QFileDialog", "Look in:"); }

// Needs Debian's qt6-translations-l10n, which scripts/setup.sh installs.
TEST(QtTranslations, QtsOwnTextsFollowTheLanguage) {
    // QCoreApplication keeps references to argc and argv, so these locals must outlive it; being
    // declared first, they are destroyed last.
    int argc = 1;
    char name[] = "qt_translations_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TestL10n l10n(QStringLiteral("de"));
    {
        // Lives in a block of its own so that its destructor runs while the application still
        // exists, and the check after the block can see its effect.
        QtTranslations qt(l10n.engine(), platform::NotificationCenter::shared());
        EXPECT_EQ(qt.installed(), AppLanguage::de) << "no Qt catalogues in " << QtTranslations::qtDirectory().toStdString();
        EXPECT_EQ(cancel(), QStringLiteral("Abbrechen"));

        const struct {
            AppLanguage language;
            const char* cancel;
        } rows[] = {
            {AppLanguage::zhHans, "取消"},  {AppLanguage::ja, "キャンセル"}, {AppLanguage::ko, "취소"},
            {AppLanguage::fr, "Annuler"},  {AppLanguage::es, "Cancelar"},   {AppLanguage::pt, "Cancelar"},
            {AppLanguage::en, "Cancel"},   {AppLanguage::de, "Abbrechen"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(rawValue(row.language).toStdString());
            // No event loop runs here, so the catalogues must already be swapped when select()
            // returns.
            l10n.engine().select(row.language);
            EXPECT_EQ(qt.installed(), row.language);
            EXPECT_EQ(cancel(), QString::fromUtf8(row.cancel));
            // English is left out because its correct text is the source text itself. For the
            // others, a second text from another context shows that more than one button is
            // translated.
            if (row.language != AppLanguage::en) {
                EXPECT_NE(lookIn(), QStringLiteral("Look in:"));
            }
        }
        // "auto" follows the system's languages, and Qt's texts with them.
        l10n.setPreferred({QStringLiteral("fr-CA")});
        // The preferred language "fr-CA" has a region, yet it must lead to the plain French
        // catalogue.
        l10n.engine().select(AppLanguage::automatic);
        EXPECT_EQ(qt.installed(), AppLanguage::fr);
        EXPECT_EQ(cancel(), QStringLiteral("Annuler"));
    }
    // Gone with its owner.
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));

    // Without catalogues Qt keeps its English.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Japanese is chosen because its button would read differently if a catalogue were found after
    // all.
    l10n.engine().select(AppLanguage::ja);
    QtTranslations none(l10n.engine(), platform::NotificationCenter::shared(), empty.path());
    EXPECT_FALSE(none.installed());
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
}

}  // namespace
