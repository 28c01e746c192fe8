/*
 * Checks how a language is picked from a list of preferred tags, how each language maps to its
 * stored code, display name and HTML tag, and where the resource folder is found. The checks build
 * on each other: locale names are first normalized into tags, and those tags are then resolved to
 * a language. Most cases call free functions with fixed input; the name of the automatic entry
 * needs a live engine, and the folder search needs real directories.
 */
#include "localization/AppLanguage.h"
#include "localization/SystemLanguages.h"
#include "localization/support/TestL10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

TEST(AppLanguage, ResolvesPreferredLanguageLists) {
    struct Row {
        QStringList tags;
        AppLanguage expected;
    };
    const Row rows[] = {
        {{"zh-Hant-TW", "ja-JP"}, AppLanguage::en},  // traditional Chinese stops the search
        {{"zh-HK"}, AppLanguage::en},
        {{"zh-MO"}, AppLanguage::en},
        {{"zh-TW", "de"}, AppLanguage::en},
        {{"zh-SG"}, AppLanguage::zhHans},
        {{"zh-CN"}, AppLanguage::zhHans},
        {{"zh"}, AppLanguage::zhHans},
        {{"ZH-HANS-CN"}, AppLanguage::zhHans},
        {{"zh-cn-x", "fr"}, AppLanguage::fr},         // whole-tag rules don't match a longer tag
        {{"nl-NL", "de-DE"}, AppLanguage::de},        // unknown tags are skipped
        {{"es-419"}, AppLanguage::es},
        {{"pt-BR"}, AppLanguage::pt},
        {{"fr-CA"}, AppLanguage::fr},
        {{"pt_BR"}, AppLanguage::en},                 // an underscore is no tag separator
        {{"jam", "ko-KR"}, AppLanguage::ko},           // a code must be followed by "-" or the end
        {{"EN-gb", "ja"}, AppLanguage::en},
        {{}, AppLanguage::en},
    };
    // The joined tags identify the failing row, as the assertion itself sits on one shared line.
    for (const auto& row : rows) {
        EXPECT_EQ(resolveAppLanguage(row.tags), row.expected) << row.tags.join(u',').toStdString();
    }
}

TEST(AppLanguage, CodesMatchExactly) {
    // A code used by two languages would be inserted once, so the final size of 9 proves that the
    // codes are distinct.
    QSet<QString> codes;
    for (AppLanguage language : allAppLanguages) {
        codes.insert(rawValue(language));
        EXPECT_EQ(fromRawAppLanguage(rawValue(language)), language);
    }
    EXPECT_EQ(codes.size(), 9);
    EXPECT_EQ(rawValue(AppLanguage::automatic), QStringLiteral("auto"));
    EXPECT_EQ(rawValue(AppLanguage::zhHans), QStringLiteral("zh-Hans"));
    // Stored codes are compared strictly, unlike the preferred tags above: "ZH-HANS-CN" resolves
    // to a language there, while "zh-hans" is no valid code here.
    for (const char* bad : {"zh-hans", "EN", "", "de-DE", " en"}) {
        EXPECT_EQ(fromRawAppLanguage(QString::fromLatin1(bad)), std::nullopt) << bad;
    }
    EXPECT_EQ(allAppLanguages.front(), AppLanguage::automatic);
    EXPECT_EQ(allAppLanguages.back(), AppLanguage::pt);
}

TEST(AppLanguage, NamesAndHtmlLang) {
    EXPECT_EQ(htmlLang(AppLanguage::automatic), QStringLiteral("en"));
    EXPECT_EQ(htmlLang(AppLanguage::zhHans), QStringLiteral("zh-CN"));
    EXPECT_EQ(htmlLang(AppLanguage::pt), QStringLiteral("pt"));
    EXPECT_EQ(nativeName(AppLanguage::de), QStringLiteral("Deutsch"));
    EXPECT_EQ(nativeName(AppLanguage::zhHans), QStringLiteral("中文（简体）"));

    // The "follow the system" entry is read in the language in effect at the moment.
    testing_l10n::TestL10n l10n(QStringLiteral("zh-Hans"));
    EXPECT_EQ(nativeName(AppLanguage::automatic), QStringLiteral("跟随系统（自动）"));
    l10n.engine().select(AppLanguage::en);
    EXPECT_EQ(nativeName(AppLanguage::automatic), QStringLiteral("Follow System (Auto)"));
    // English is in effect here, yet the name stays Japanese: only the automatic entry follows the
    // engine.
    EXPECT_EQ(nativeName(AppLanguage::ja), QStringLiteral("日本語"));
}

TEST(SystemLanguages, LocaleNamesBecomeTags) {
    const QStringList names{"de_DE.UTF-8", "C", "fr_FR@euro", "POSIX", "", "pt_BR", "en-US", "de-DE"};
    // "de_DE.UTF-8" loses its encoding and "fr_FR@euro" its modifier, and underscores become
    // hyphens. "C", "POSIX" and the empty name give no tag. The last "de-DE" repeats the first
    // result and is dropped, and the order of first appearance stays.
    EXPECT_EQ(localization::normalizeLanguageTags(names), (QStringList{"de-DE", "fr-FR", "pt-BR", "en-US"}));
    // The raw "pt_BR" falls back to English in the table above, so normalizing has to come before
    // resolving.
    EXPECT_EQ(resolveAppLanguage(localization::normalizeLanguageTags({"pt_BR.UTF-8"})), AppLanguage::pt);
}

TEST(SystemLanguages, ResourceDirectoryNextToTheExecutableFirst) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.path() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/share/vantorix/resources"));
    EXPECT_EQ(localization::findResourceDirectory(bin), QDir::cleanPath(root.path() + "/share/vantorix/resources"));
    // Created only now, so that the previous check sees the shared folder alone. With both
    // present, the one beside the executable must win.
    ASSERT_TRUE(QDir().mkpath(bin + "/resources"));
    EXPECT_EQ(localization::findResourceDirectory(bin), bin + "/resources");
    // Without either there are none: no folder of the build machine is remembered, and neither the
    // working directory nor a relative folder counts.
    QTemporaryDir empty;
    EXPECT_EQ(localization::findResourceDirectory(empty.path()), std::nullopt);
    EXPECT_EQ(localization::findResourceDirectory(QString()), std::nullopt);
    // A relative program folder yields no candidates at all, so nothing is looked up against the
    // working directory.
    EXPECT_TRUE(localization::resourceDirectoryCandidates(QStringLiteral("bin")).isEmpty());
    // The build tree copies the resources beside each program, this one's too.
    const QString programDir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    const auto own = localization::findResourceDirectory(programDir);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(QFileInfo::exists(*own + "/en.lproj/Localizable.strings")) << own->toStdString();
}

}  // namespace
