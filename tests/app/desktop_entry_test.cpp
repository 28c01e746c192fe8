// The installed desktop entry speaks every language the app does: its name, generic name, comment
// and the keywords a launcher's search matches, in each language of the string tables, under the
// locale name desktops look it up by, in this desktop's words.

#include "localization/support/DesktopWords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// "key" or "key[locale]" → value, as the entry's one group holds them.
std::map<QString, QString> entryKeys(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    std::map<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || line.startsWith(u'[') || equals <= 0) continue;
        EXPECT_TRUE(keys.emplace(line.left(equals).trimmed(), line.mid(equals + 1).trimmed()).second) << line.toStdString();
    }
    return keys;
}

// A table's language as a desktop entry's locale: Simplified Chinese is zh_CN there.
QString entryLocale(const QString& table) {
    return table == QStringLiteral("zh-Hans") ? QStringLiteral("zh_CN") : table;
}

TEST(DesktopEntry, NamesTheAppInEveryLanguageOfItsTables) {
    const std::map<QString, QString> keys = entryKeys(QStringLiteral(VANTORIX_RESOURCES "/vantorix.desktop"));
    ASSERT_FALSE(keys.empty());
    std::set<QString> tables;
    for (const QString& dir : QDir(QStringLiteral(VANTORIX_RESOURCES)).entryList({QStringLiteral("*.lproj")}, QDir::Dirs))
        if (dir != QStringLiteral("en.lproj")) tables.insert(entryLocale(dir.chopped(6)));
    ASSERT_EQ(tables.size(), 7u);

    static const QRegularExpression localized(QStringLiteral("^(\\w+)\\[([^\\]]+)\\]$"));
    for (const char* name : {"Name", "GenericName", "Comment", "Keywords"}) {
        const QString key = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        ASSERT_TRUE(keys.count(key));
        std::set<QString> locales;
        for (const auto& [each, value] : keys) {
            const QRegularExpressionMatch match = localized.match(each);
            if (match.hasMatch() && match.captured(1) == key) locales.insert(match.captured(2));
        }
        EXPECT_EQ(locales, tables);
        for (const QString& locale : tables) {
            const QString value = keys.count(key + u'[' + locale + u']') ? keys.at(key + u'[' + locale + u']') : QString();
            EXPECT_FALSE(value.isEmpty()) << locale.toStdString();
            EXPECT_FALSE(testing_l10n::foreignDesktopWords().match(value).hasMatch()) << value.toStdString();
            // The product keeps its name; what it is and does is said in the language.
            if (key == QStringLiteral("Name")) EXPECT_EQ(value, keys.at(key));
            else EXPECT_NE(value, keys.at(key)) << locale.toStdString();
        }
    }
}

}  // namespace
