/*
 * Feeds string tables to the parser as bytes, then as files in language folders, and checks the
 * entries that come out. parseStringTable separates failure from emptiness: malformed input gives
 * no table, while input without entries gives an empty one. L10n::loadTable sits on top and
 * returns an empty table for both, so its callers fall back to showing keys. The file tests write
 * or point to a resource folder first and load from it afterwards.
 */
#include "localization/L10n.h"
#include "localization/StringTable.h"
#include "localization/support/TestL10n.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using localization::parseStringTable;
using localization::StringTable;

namespace {

// Encodes text with a byte order mark in front, which is what tells the two byte orders apart.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        // Each UTF-16 unit is split into two bytes: "A" (0x0041) becomes 00 41 in big-endian order
        // and 41 00 in little-endian.
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

TEST(StringTable, ClassicForm) {
    const auto table = parseStringTable(
        "/* block\n comment */ \"a\" = \"1\"; // line comment\n"
        "\"b\"=\"x\\\"y\\\\z\\n\\t\\U00e9\\U2603\\101\";\n"
        "unquoted_key.1 = plain-value;\n"
        "\"only\";\n"
        "\"a\" = \"later wins\";\n"
        "\"\" = \"\";");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value("a"), QStringLiteral("later wins"));
    // Covers each escape in turn: quote, backslash, newline, tab, \U with four hex digits, and an
    // octal code, where \101 is 65, the letter "A".
    EXPECT_EQ(table->value("b"), QStringLiteral("x\"y\\z\n\t\u00e9\u2603A"));
    EXPECT_EQ(table->value("unquoted_key.1"), QStringLiteral("plain-value"));
    // An entry without an equals sign stands for its own key.
    EXPECT_EQ(table->value("only"), QStringLiteral("only"));
    // Asked with contains() because value() returns an empty string for a missing key too.
    EXPECT_TRUE(table->contains(""));
    // Six entries but five keys, since "a" appears twice and the later one replaces the first.
    EXPECT_EQ(table->size(), 5);
}

TEST(StringTable, EncodingsAndEmptyInput) {
    const QString text = QStringLiteral("\"正常\" = \"Normal\";\n\"键\" = \"☃ value\";");
    // The same text as plain UTF-8, UTF-8 with a byte order mark and UTF-16 in both orders; all
    // four must give the same table.
    for (const QByteArray& data : {text.toUtf8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16(text, false),
                                   utf16(text, true)}) {
        const auto table = parseStringTable(data);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->value(QStringLiteral("键")), QStringLiteral("☃ value"));
        EXPECT_EQ(table->size(), 2);
    }
    // Compared with an empty table rather than tested for failure: nothing to read is valid input.
    EXPECT_EQ(parseStringTable(""), StringTable{});
    EXPECT_EQ(parseStringTable("  // nothing but a comment\n"), StringTable{});
}

TEST(StringTable, XmlPropertyList) {
    const auto table = parseStringTable(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>a &amp; b</key><string>x &lt; y</string>\n<key>empty</key><string/>\n</dict></plist>\n");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value("a & b"), QStringLiteral("x < y"));
    // An empty string element is a real entry with an empty value, not a missing one.
    EXPECT_TRUE(table->contains("empty"));
    EXPECT_EQ(table->size(), 2);
    EXPECT_EQ(parseStringTable("<plist><dict/></plist>"), StringTable{});
}

TEST(StringTable, MalformedOrNonTextInputIsRejected) {
    // One bad spot rejects the whole input: in the row ending in "garbage" the first entry is
    // sound, yet no table is returned.
    const char* cases[] = {
        "\"a\" = \"b\"",                        // no semicolon
        "\"a\" = \"b;",                         // unterminated string
        "\"a\" \"b\";",                         // no equals sign
        "\"a\" = ;",                            // no value
        "\"a\" = (\"x\", \"y\");",              // an array value
        "\"a\" = { \"x\" = \"y\"; };",          // a dictionary value
        "\"a\" = <0fbd77>;",                    // a data value
        "/* unterminated \"a\" = \"b\";",
        "\"a\" = \"b\\",                        // dangling escape
        "\"a\" = \"\\Uzz\";",                   // \U without digits
        "= \"b\";",
        "\"a\" = \"b\"; garbage",
        "bplist00\xd1\x01\x02",                 // binary property list
        "\xff\xfe\x41\xdc",                     // UTF-16 with a lone surrogate
        "\xff\xfe\x22",                         // UTF-16 cut in the middle of a unit
        "\"a\" = \"\xc3\x28\";",                // invalid UTF-8
        "<plist><dict><key>a</key><integer>1</integer></dict></plist>",
        "<plist><dict><key>a</key><dict/></dict></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><key>b</key></dict></plist>",
        "<plist><dict><key>a</key><string>b</string>",  // truncated
        "<plist><array><string>a</string></array></plist>",
        "<plist><string>a</string></plist>",
        "<plist><dict/><dict/></plist>",
        "<plist><dict><key>a<b/></key><string>b</string></dict></plist>",
        "<?xml version=\"1.0\"?><notplist/>",
    };
    // QByteArray(const char*) stops at the first zero byte, so a case placed in this list cannot
    // contain one.
    for (const char* data : cases) EXPECT_EQ(parseStringTable(QByteArray(data)), std::nullopt) << data;
}

TEST(StringTable, LoadTableReadsTheLanguagesFolder) {
    const auto resources = testing_l10n::fixtureResources();
    const auto en = L10n::loadTable(AppLanguage::en, resources);
    EXPECT_EQ(en.value(QStringLiteral("正常")), QStringLiteral("Normal"));
    EXPECT_EQ(en.value(QStringLiteral("转义")), QStringLiteral("quote \" backslash \\ tab\tnewline\nsnow \u2603"));
    // The expected text is the same as in English, so this line alone does not show that the
    // German folder was read; the French one below differs.
    EXPECT_EQ(L10n::loadTable(AppLanguage::de, resources).value(QStringLiteral("正常")), QStringLiteral("Normal"));
    EXPECT_EQ(L10n::loadTable(AppLanguage::fr, resources).value(QStringLiteral("内层")), QStringLiteral("intérieur & fin"));
    // Malformed, non-text value, no folder, no resource directory: empty.
    EXPECT_TRUE(L10n::loadTable(AppLanguage::ja, resources).isEmpty());
    EXPECT_TRUE(L10n::loadTable(AppLanguage::ko, resources).isEmpty());
    EXPECT_TRUE(L10n::loadTable(AppLanguage::es, resources).isEmpty());
    // Without a resource directory there is no path to try, and the result is still a usable empty
    // table.
    EXPECT_TRUE(L10n::loadTable(AppLanguage::en, std::nullopt).isEmpty());
}

// Chinese reads its small table of overrides; a key it does not hold stays the lookup key.
TEST(StringTable, SimplifiedChineseReadsOnlyItsOverrides) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("zh-Hans.lproj"));
    QFile file(dir.path() + "/zh-Hans.lproj/Localizable.strings");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"在访达中显示\" = \"在文件管理器中显示\";");
    // Closing writes out the buffered bytes; loadTable opens the file on its own and could
    // otherwise find it empty.
    file.close();
    const auto table = L10n::loadTable(AppLanguage::zhHans, dir.path());
    EXPECT_EQ(table.size(), 1);
    EXPECT_EQ(table.value(QStringLiteral("在访达中显示")), QStringLiteral("在文件管理器中显示"));

    // The system prefers English here, so the lookups below also show that the chosen language
    // wins over the preferred one.
    testing_l10n::TestL10n l10n(QStringLiteral("zh-Hans"), {QStringLiteral("en-US")}, dir.path());
    EXPECT_EQ(l10n.engine().localized(QStringLiteral("在访达中显示")), QStringLiteral("在文件管理器中显示"));
    // The table has no entry for this key, so the key itself comes back, which is already Chinese
    // text.
    EXPECT_EQ(l10n.engine().localized(QStringLiteral("正常")), QStringLiteral("正常"));
    // Without its folder Chinese shows every key.
    EXPECT_TRUE(L10n::loadTable(AppLanguage::zhHans, dir.path() + QStringLiteral("/none")).isEmpty());
}

TEST(StringTable, UnreadableFileGivesAnEmptyTable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The table's path is a folder, not a file.
    ASSERT_TRUE(QDir(dir.path()).mkpath("en.lproj/Localizable.strings"));
    // The path exists but cannot be opened for reading as a file; that must end like a missing
    // table, not as an error the caller has to handle.
    EXPECT_TRUE(L10n::loadTable(AppLanguage::en, dir.path()).isEmpty());
}

}  // namespace
