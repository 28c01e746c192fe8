// The string tables shipped in resources/: they load, they agree with each other, and every
// translation asks the formatter for exactly the arguments its key is given.

#include "localization/AppLanguage.h"
#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "localization/support/DesktopWords.h"
#include "localization/support/TestL10n.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <set>
#include <string>

using localization::StringTable;
using testing_l10n::TestL10n;

namespace {

const QString kResources = QStringLiteral(VANTORIX_RESOURCES);
const QString kOne = QStringLiteral("#one");

constexpr AppLanguage kTranslated[] = {AppLanguage::en, AppLanguage::ja, AppLanguage::ko, AppLanguage::de,
                                       AppLanguage::fr, AppLanguage::es, AppLanguage::pt};

QString tablePath(AppLanguage language) {
    return kResources + u'/' + rawValue(language) + QStringLiteral(".lproj/Localizable.strings");
}

StringTable shipped(AppLanguage language) { return L10n::loadTable(language, kResources); }

bool isSingular(const QString& key) { return key.endsWith(kOne); }
QString baseKey(const QString& key) { return isSingular(key) ? key.chopped(kOne.size()) : key; }

// What a text asks of the formatter, as "<argument number><kind>" sorted: "%@" takes the next
// argument in turn, "%N$@" the N-th without moving that turn, "%.Nf" a double; "%%" asks nothing.
// A "%" before punctuation or a CJK character is a literal sign; anything else after a "%"
// is kept verbatim so that it can never match a key.
std::string placeholders(const QString& text) {
    static const QRegularExpression conversion(QStringLiteral("\\G%(?:([1-9][0-9]*)\\$)?(@|\\.[0-9]+f)"));
    QStringList found;
    int nextInTurn = 1;
    for (qsizetype pos = text.indexOf(u'%'); pos >= 0; pos = text.indexOf(u'%', pos)) {
        if (text.mid(pos, 2) == QStringLiteral("%%")) {
            pos += 2;
            continue;
        }
        // A percent sign before punctuation or a CJK character ("85%、") is the sign itself in a text
        // shown without formatting; a space, letter or digit after it looks like a conversion.
        const QChar next = pos + 1 < text.size() ? text.at(pos + 1) : QChar();
        if (next.isNull() || (next.unicode() < 0x80 ? QStringLiteral(",;:)]}!?").contains(next)
                                                    : !next.isLetterOrNumber() || next.unicode() >= 0x2E80)) {
            found << QStringLiteral("literal %");
            ++pos;
            continue;
        }
        const auto match = conversion.match(text, pos);
        if (!match.hasMatch()) {
            found << QStringLiteral("stray ") + text.mid(pos, 4);
            ++pos;
            continue;
        }
        const int argument = match.capturedLength(1) > 0 ? match.captured(1).toInt() : nextInTurn++;
        found << QString::number(argument) + (match.captured(2) == u"@" ? QStringLiteral("@") : QStringLiteral("f"));
        pos = match.capturedEnd();
    }
    found.sort();
    return found.join(u' ').toStdString();
}

std::set<QString> generalKeys(const StringTable& table) {
    std::set<QString> keys;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (!isSingular(it.key())) keys.insert(it.key());
    return keys;
}

TEST(ShippedStringTables, PlaceholderReading) {
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"%@ 小时 %@ 分钟", "1@ 2@"},
        {"%2$@ min, %1$@ h", "1@ 2@"},
        {"%1$@ then %@", "1@ 1@"},  // positional ones do not move the turn
        {"%.1f s, %@%%", "1f 2@"},
        {"100%% done", ""},
        {"%d items", "stray %d i"},
        {"超过 85%、内存 · 85%를 · 85%, then", "literal % literal % literal %"},
        {"50 % off", "stray % of"},
    };
    for (const auto& row : rows) EXPECT_EQ(placeholders(QString::fromUtf8(row.text)), row.expected) << row.text;
}

TEST(ShippedStringTables, EveryTableLoadsWithEachKeyOnce) {
    for (const AppLanguage language : kTranslated) {
        SCOPED_TRACE(rawValue(language).toStdString());
        const StringTable table = shipped(language);
        EXPECT_FALSE(table.isEmpty());
        // The reader keeps the last of two equal keys without a word, so count the entry lines.
        QFile file(tablePath(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        qsizetype entryLines = 0;
        while (!file.atEnd())
            if (file.readLine().startsWith('"')) ++entryLines;
        EXPECT_EQ(entryLines, table.size());
    }
}

TEST(ShippedStringTables, TranslationsKeepTheirKeysPlaceholders) {
    for (const AppLanguage language : kTranslated) {
        const StringTable table = shipped(language);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            EXPECT_EQ(placeholders(it.value()), placeholders(baseKey(it.key())))
                << rawValue(language).toStdString() << ": \"" << it.key().toStdString() << "\" = \""
                << it.value().toStdString() << "\"";
        }
    }
}

TEST(ShippedStringTables, EveryTableHasTheEnglishKeys) {
    const std::set<QString> english = generalKeys(shipped(AppLanguage::en));
    ASSERT_FALSE(english.empty());
    for (const AppLanguage language : kTranslated) {
        SCOPED_TRACE(rawValue(language).toStdString());
        const StringTable table = shipped(language);
        const std::set<QString> keys = generalKeys(table);
        for (const QString& key : english)
            EXPECT_TRUE(keys.count(key)) << "missing \"" << key.toStdString() << "\"";
        for (const QString& key : keys)
            EXPECT_TRUE(english.count(key)) << "not in English \"" << key.toStdString() << "\"";

        // A singular form is only ever looked up next to its general one, and never in Japanese or Korean.
        const bool hasSingular = language != AppLanguage::ja && language != AppLanguage::ko;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (!isSingular(it.key())) continue;
            EXPECT_TRUE(hasSingular) << "\"" << it.key().toStdString() << "\"";
            EXPECT_TRUE(keys.count(baseKey(it.key()))) << "\"" << it.key().toStdString() << "\"";
        }
    }
}

// Chinese has a table of its own only for the keys that name another desktop's things: each of its
// keys is a known key, keeps the key's arguments, and every key of the system reads, in each of the
// eight languages, without another desktop's words.
TEST(ShippedStringTables, NoLanguageNamesAnotherDesktopsThings) {
    const StringTable chinese = shipped(AppLanguage::zhHans);
    const std::set<QString> keys = generalKeys(shipped(AppLanguage::en));
    EXPECT_FALSE(chinese.isEmpty());
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        EXPECT_TRUE(keys.count(it.key())) << "not a key: \"" << it.key().toStdString() << "\"";
        EXPECT_TRUE(testing_l10n::foreignDesktopWords().match(it.key()).hasMatch())
            << "overrides a key that needs none: \"" << it.key().toStdString() << "\"";
        EXPECT_EQ(placeholders(it.value()), placeholders(it.key())) << it.key().toStdString();
    }
    for (const AppLanguage language : allAppLanguages) {
        if (language == AppLanguage::automatic) continue;
        TestL10n l10n(rawValue(language), {QStringLiteral("en-US")}, kResources);
        for (const QString& key : keys) {
            const QString text = L(key);
            const QRegularExpressionMatch match = testing_l10n::foreignDesktopWords().match(text);
            EXPECT_FALSE(match.hasMatch()) << rawValue(language).toStdString() << ": \"" << match.captured().toStdString()
                                           << "\" in \"" << text.toStdString() << "\"";
        }
    }
}

TEST(ShippedStringTables, KnownTextsResolveInGermanAndFrench) {
    struct Row {
        AppLanguage language;
        LocalizedText text;
        const char* expected;
    };
    const LocalizedText batteryService = LocalizedText::key(
        QStringLiteral("电池最大容量只剩 %@%%，建议到 Apple 检查"), {LocalizedArg::integer(78)});
    const LocalizedText charging = LocalizedText::key(
        QStringLiteral("正在充电，约 %@ 充满"),
        {LocalizedArg::text(LocalizedText::key(QStringLiteral("%@ 小时 %@ 分钟"),
                                               {LocalizedArg::integer(1), LocalizedArg::integer(5)}))});
    const LocalizedText swap = LocalizedText::key(
        QStringLiteral("Swap 已用 %1$@GB（物理内存 %2$@GB 的 %3$@%%）：系统在用硬盘当内存"),
        {LocalizedArg::string(QStringLiteral("3.5")), LocalizedArg::string(QStringLiteral("8")),
         LocalizedArg::integer(44)});
    const Row rows[] = {
        {AppLanguage::de, LocalizedText::key(QStringLiteral("A  (卓越)")), "A  (Ausgezeichnet)"},
        {AppLanguage::fr, LocalizedText::key(QStringLiteral("F  (危险)")), "F  (Critique)"},
        {AppLanguage::de, batteryService,
         "Die maximale Batteriekapazität liegt nur noch bei 78\u00a0%, lassen Sie sie vom Hersteller prüfen"},
        {AppLanguage::fr, batteryService,
         "La capacité maximale de la batterie n’est plus que de 78\u00a0%, faites-la vérifier par le fabricant"},
        {AppLanguage::de, charging, "Wird geladen, voll in etwa 1\u00a0Std. 5\u00a0Min."},
        {AppLanguage::fr, charging, "En charge, pleine dans environ 1\u00a0h 5\u00a0min"},
        {AppLanguage::de, swap,
         "Swap belegt: 3.5\u00a0GB (44\u00a0% von 8\u00a0GB physischem Arbeitsspeicher): Das System nutzt die Festplatte als "
         "Arbeitsspeicher"},
        {AppLanguage::fr, swap,
         "Swap utilisé : 3.5\u00a0GB (44\u00a0% des 8\u00a0GB de mémoire physique) : le système se sert du disque comme mémoire"},
    };
    for (const auto& row : rows) {
        TestL10n l10n(rawValue(row.language), {QStringLiteral("en-US")}, kResources);
        EXPECT_EQ(row.text.resolved().toStdString(), row.expected);
    }

    TestL10n german(QStringLiteral("de"), {QStringLiteral("en-US")}, kResources);
    EXPECT_EQ(nativeName(AppLanguage::automatic).toStdString(), "Systemsprache (automatisch)");
}

// A line may break at a space: where a language writes one between a number and its unit or percent
// sign, it is a no-break space, so that "(CPU 360" never ends a line with "%)" on the next.
TEST(ShippedStringTables, AUnitOrPercentSignStaysWithItsNumber) {
    static const QRegularExpression apart(
        QStringLiteral("(?:%(?:[1-9]\\$)?(?:@|\\.[0-9]+f)|[0-9]) (%%|s|min|Min\\.|h|Std\\.|[KMG]B(?:/s)?)(?![\\p{L}])"));
    for (const AppLanguage language : kTranslated) {
        const StringTable table = shipped(language);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const QRegularExpressionMatch match = apart.match(it.value());
            EXPECT_FALSE(match.hasMatch()) << rawValue(language).toStdString() << ": \"" << match.captured().toStdString()
                                           << "\" in \"" << it.value().toStdString() << "\"";
        }
    }
}

// German, French and Spanish write a space between a number and its unit or percent sign: none of
// their texts puts one straight after a number or a placeholder ("85%", "%@GB").
TEST(ShippedStringTables, NumbersStandApartFromTheirUnitsWhereTheLanguageSaysSo) {
    static const QRegularExpression tight(QStringLiteral(
        "(?:%(?:[1-9]\\$)?(?:@|\\.[0-9]+f)|[0-9])(?:%%|%(?![@.0-9%])|[KMGT]B(?:/s)?|s|min|Min\\.|h|Std\\.)(?![\\p{L}])"));
    for (const AppLanguage language : {AppLanguage::de, AppLanguage::fr, AppLanguage::es}) {
        const StringTable table = shipped(language);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            for (auto found = tight.globalMatch(it.value()); found.hasNext();) {
                ADD_FAILURE() << rawValue(language).toStdString() << ": \"" << found.next().captured().toStdString()
                              << "\" without a space in \"" << it.value().toStdString() << "\"";
            }
        }
    }
}

// German reads no English word, also inside a translation of its own ("Netzwerktempo (Up/Down)"): a
// word the English table uses is one German shares with English, a name or an abbreviation.
TEST(ShippedStringTables, GermanReadsNoEnglishWord) {
    static const QSet<QString> shared{
        // the same in both
        "a", "b", "c", "d", "f", "app", "apps", "browser", "computer", "cpu", "details", "downloads", "gb", "gpu",
        "html", "kb", "kernel", "layout", "live", "minimal", "normal", "rss", "standard", "swap", "system", "tabs",
        "uploads", "webkit", "vantorix", "ostrawen", "load", "s",
        // German words spelt as English ones
        "an", "in", "fast", "last", "min", "minute", "start"};
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    static const QRegularExpression placeholder(QStringLiteral("%(?:[1-9]\\$)?(?:@|\\.[0-9]+f)|%%"));
    QSet<QString> english;
    const StringTable englishTable = shipped(AppLanguage::en);
    for (auto it = englishTable.cbegin(); it != englishTable.cend(); ++it)
        for (auto words = word.globalMatch(QString(it.value()).remove(placeholder)); words.hasNext();)
            english.insert(words.next().captured().toLower());
    ASSERT_TRUE(english.contains(QStringLiteral("down")));
    const StringTable german = shipped(AppLanguage::de);
    for (auto it = german.cbegin(); it != german.cend(); ++it) {
        for (auto words = word.globalMatch(QString(it.value()).remove(placeholder)); words.hasNext();) {
            const QString found = words.next().captured();
            EXPECT_TRUE(!english.contains(found.toLower()) || shared.contains(found.toLower()))
                << "English \"" << found.toStdString() << "\" in \"" << it.value().toStdString() << "\"";
        }
    }
}

// A thing has one name in a language: a text that names the timeline names it as its window title does.
TEST(ShippedStringTables, TheTimelineHasOneNamePerLanguage) {
    const QString name = QStringLiteral("卡顿时间线");
    for (const AppLanguage language : kTranslated) {
        const StringTable table = shipped(language);
        const QString title = table.value(name);
        ASSERT_FALSE(title.isEmpty()) << rawValue(language).toStdString();
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.key() == name || !it.key().contains(name)) continue;
            EXPECT_TRUE(it.value().contains(title, Qt::CaseInsensitive))
                << rawValue(language).toStdString() << ": \"" << it.value().toStdString() << "\" does not say \""
                << title.toStdString() << "\"";
        }
    }
}

// No English on another language's screens: a translation that reads as the English one does must be
// made of words the language shares with English, of names, units and abbreviations.
TEST(ShippedStringTables, NoOtherLanguageShowsEnglishWords) {
    static const QSet<QString> anyLanguage{"CPU", "GPU", "HTML", "Vantorix", "Ostrawen", "min", "h", "s",
                                           "KB", "MB", "GB", "A", "B", "C", "D", "F"};
    static const QHash<AppLanguage, QSet<QString>> shared{
        {AppLanguage::de, {"Normal", "Minimal", "App", "Swap"}},
        {AppLanguage::fr, {"Excellent", "Minimal", "App"}},
        {AppLanguage::es, {"Normal", "App", "Swap"}},
        {AppLanguage::pt, {"Normal", "App", "Swap"}},
    };
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    const StringTable english = shipped(AppLanguage::en);
    for (const AppLanguage language : kTranslated) {
        if (language == AppLanguage::en) continue;
        const StringTable table = shipped(language);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (english.value(it.key()) != it.value()) continue;
            // What is left once the placeholders are taken out.
            QString text = it.value();
            text.remove(QRegularExpression(QStringLiteral("%(?:[1-9]\\$)?(?:@|\\.[0-9]+f)|%%")));
            for (auto words = word.globalMatch(text); words.hasNext();) {
                const QString found = words.next().captured();
                EXPECT_TRUE(anyLanguage.contains(found) || shared.value(language).contains(found))
                    << rawValue(language).toStdString() << ": English \"" << found.toStdString() << "\" in \""
                    << it.value().toStdString() << "\"";
            }
        }
    }
}

}  // namespace
