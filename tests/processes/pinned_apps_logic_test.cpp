#include "platform/DefaultsStore.h"
#include "processes/PinnedAppsLogic.h"

#include <gtest/gtest.h>

namespace {

using PinnedAppsLogic::AddResult;
using PinnedAppsLogic::Adding;

QStringList numbered(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i) out << QStringLiteral("App%1").arg(i);
    return out;
}

TEST(PinnedAppsNormalize, TrimsDropsDuplicatesBlanksAndZq) {
    EXPECT_EQ(PinnedAppsLogic::normalize({"  Foo \n", "foo", "", "Bar", "ZQ", " \t "}), (QStringList{"Foo", "Bar"}));
    EXPECT_EQ(PinnedAppsLogic::normalize(numbered(10)), numbered(8));
    EXPECT_EQ(PinnedAppsLogic::normalize({"zq", " Zq ", "zQ\n", "Firefox"}), QStringList{"Firefox"});
    // "zq" takes none of the eight places.
    EXPECT_EQ(PinnedAppsLogic::normalize(QStringList{"zq"} + numbered(9)), numbered(8));
    // Full Unicode lower-casing; entries keep their own case.
    EXPECT_EQ(PinnedAppsLogic::normalize({"ÉDITEUR", "éditeur", "Ωmega", "ωMEGA"}), (QStringList{"ÉDITEUR", "Ωmega"}));
    EXPECT_TRUE(PinnedAppsLogic::normalize({}).isEmpty());
}

TEST(PinnedAppsNormalize, ContainsTrimsTheNameButNotTheEntries) {
    EXPECT_TRUE(PinnedAppsLogic::contains(QStringLiteral(" FOO "), {"foo"}));
    EXPECT_FALSE(PinnedAppsLogic::contains(QStringLiteral("Foo"), {" foo"}));
    EXPECT_FALSE(PinnedAppsLogic::contains(QStringLiteral("  "), {"", "  "}));
    EXPECT_FALSE(PinnedAppsLogic::contains(QStringLiteral("Foo"), {}));
}

TEST(PinnedAppsAdding, ResultCodes) {
    struct Case {
        const char* what;
        QString name;
        QStringList to;
        Adding expected;
    };
    const Case cases[] = {
        {"trimmed and added", " Foo ", {}, {{"Foo"}, AddResult::added}},
        {"already pinned in another case", "FOO", {"Foo"}, {{"Foo"}, AddResult::alreadyPinned}},
        {"ninth name", "Ninth", numbered(8), {numbered(8), AddResult::full}},
        {"blank", " \n", {"Foo"}, {{"Foo"}, AddResult::empty}},
        {"list normalised first", "Ninth", numbered(9), {numbered(8), AddResult::full}},
        {"list normalised first, room left", "New", {" a ", "A", ""}, {{"a", "New"}, AddResult::added}},
        // normalize would drop it again: not reported as added.
        {"zq", "zq", {"Foo"}, {{"Foo"}, AddResult::empty}},
        {"zq in any case with blanks", " ZQ ", {}, {{}, AddResult::empty}},
        {"zq as part of a name is fine", "zq2", {}, {{"zq2"}, AddResult::added}},
    };
    for (const Case& c : cases) {
        const Adding got = PinnedAppsLogic::adding(c.name, c.to);
        EXPECT_EQ(got.list, c.expected.list) << c.what;
        EXPECT_EQ(got.result, c.expected.result) << c.what;
        // Whatever adding reports as added survives the next normalisation.
        if (got.result == AddResult::added) {
            EXPECT_TRUE(PinnedAppsLogic::contains(c.name, PinnedAppsLogic::normalize(got.list))) << c.what;
        }
    }
}

TEST(PinnedAppsRemoving, ByCaseInsensitiveName) {
    EXPECT_EQ(PinnedAppsLogic::removing(QStringLiteral(" foo "), {"Foo", "Bar"}), QStringList{"Bar"});
    EXPECT_EQ(PinnedAppsLogic::removing(QStringLiteral(" "), {" Foo", "foo", "Bar"}), (QStringList{"Foo", "Bar"}));
    EXPECT_EQ(PinnedAppsLogic::removing(QStringLiteral("baz"), {"Foo"}), QStringList{"Foo"});
}

TEST(PinnedAppsLoad, StoredListWinsOtherwiseLegacyMigrates) {
    EXPECT_EQ(PinnedAppsLogic::load(QStringList{}, QStringLiteral("Foo")), QStringList{});
    EXPECT_EQ(PinnedAppsLogic::load(QStringList{"a", "A", "b"}, QStringLiteral("Foo")), (QStringList{"a", "b"}));
    EXPECT_EQ(PinnedAppsLogic::load(std::nullopt, QStringLiteral("  Foo  ")), QStringList{"Foo"});
    EXPECT_EQ(PinnedAppsLogic::load(std::nullopt, QStringLiteral("zq")), QStringList{});
    EXPECT_EQ(PinnedAppsLogic::load(std::nullopt, QStringLiteral("  ")), QStringList{});
    EXPECT_EQ(PinnedAppsLogic::load(std::nullopt, std::nullopt), QStringList{});
}

// The older single-entry setting is read from the defaults once, then replaced by the list.
TEST(PinnedAppsLoad, MigrationThroughTheDefaults) {
    auto defaults = platform::makeMemoryDefaults();
    defaults->setValue(PinnedAppsLogic::legacyKey, QStringLiteral(" Safari "));

    auto loadAndPersist = [&] {
        const QStringList list = PinnedAppsLogic::load(defaults->stringList(PinnedAppsLogic::storageKey),
                                                       defaults->string(PinnedAppsLogic::legacyKey));
        defaults->setValue(PinnedAppsLogic::storageKey, list);
        defaults->remove(PinnedAppsLogic::legacyKey);
        return list;
    };
    EXPECT_EQ(loadAndPersist(), QStringList{"Safari"});
    EXPECT_FALSE(defaults->value(PinnedAppsLogic::legacyKey).has_value());

    // Unpinning everything stores an empty list, which a leftover legacy value cannot undo.
    defaults->setValue(PinnedAppsLogic::storageKey, QStringList{});
    defaults->setValue(PinnedAppsLogic::legacyKey, QStringLiteral("Safari"));
    EXPECT_EQ(loadAndPersist(), QStringList{});

    // A value of the wrong type under the list key counts as no list.
    defaults->setValue(PinnedAppsLogic::storageKey, 42);
    defaults->setValue(PinnedAppsLogic::legacyKey, QStringLiteral("Mail"));
    EXPECT_EQ(loadAndPersist(), QStringList{"Mail"});
}

// Names from a settings file are made one line as process names are, so that a pinned row never
// breaks its line or shows as another name.
TEST(PinnedAppsLoad, StoredNamesAreOneLineAsProcessNamesAre) {
    const struct {
        QString stored;
        QString entry;
    } cases[] = {
        {QStringLiteral("Fire\tfox"), QStringLiteral("Fire fox")},
        {QStringLiteral("Mail\nrm -rf"), QStringLiteral("Mail rm -rf")},
        {QStringLiteral("Term\r\ninal"), QStringLiteral("Term  inal")},
        {QStringLiteral("Sa\x1b[31mfari"), QStringLiteral("Sa?[31mfari")},
        {QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil?txt.exe")},
        {QStringLiteral("a\u2066b\u2067c\u2068d\u2069e"), QStringLiteral("a?b?c?d?e")},
        {QStringLiteral("\u200Fx\u061C"), QStringLiteral("?x?")},
        // Invisible format characters: "Fire\u200Bfox" would show as "Firefox".
        {QStringLiteral("Fire\u200Bfox"), QStringLiteral("Fire?fox")},
        {QStringLiteral("Sla\u2060ck\u00AD"), QStringLiteral("Sla?ck?")},
        {QStringLiteral("Mail\uFEFFbox"), QStringLiteral("Mail?box")},
        {QString::fromUtf8("Tag\U000E0041"), QStringLiteral("Tag?")},
        {QStringLiteral("a\u200Db\u200Cc"), QStringLiteral("a\u200Db\u200Cc")},  // the joiners shape letters
        {QStringLiteral("\tEditor\n"), QStringLiteral("Editor")},  // at the ends: trimmed
        {QStringLiteral("Caf\u00e9 Mail"), QStringLiteral("Caf\u00e9 Mail")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PinnedAppsLogic::load(QStringList{c.stored}, std::nullopt), QStringList{c.entry})
            << c.stored.toStdString();
        EXPECT_EQ(PinnedAppsLogic::load(std::nullopt, c.stored), QStringList{c.entry}) << c.stored.toStdString();
    }
    // What the cleaning makes equal is one entry; the name a row shows finds it.
    EXPECT_EQ(PinnedAppsLogic::load(QStringList{"Fire\tfox", "Fire\nfox", "Mail"}, std::nullopt),
              (QStringList{"Fire fox", "Mail"}));
    EXPECT_TRUE(PinnedAppsLogic::contains(QStringLiteral("Fire fox"), QStringList{"Fire fox"}));
}

// A settings file can hold names of any length (4 MB has been seen): every entry is cut to 256
// characters, never inside a character, and what the cut makes equal is one entry.
TEST(PinnedAppsLogic, LongNamesAreCut) {
    const QString huge = QString(4 * 1024 * 1024, u'a');
    const QString cut = QString(256, u'a');
    EXPECT_EQ(PinnedAppsLogic::load(QStringList{huge, huge + u'b', QStringLiteral("Mail")}, std::nullopt),
              (QStringList{cut, QStringLiteral("Mail")}));
    // An emoji (two UTF-16 units) across the limit goes whole; a space before the cut is trimmed.
    const QString emoji = QString(255, u'x') + QStringLiteral("\U0001F600") + u'y';
    EXPECT_EQ(PinnedAppsLogic::entryText(emoji), QString(255, u'x'));
    EXPECT_EQ(PinnedAppsLogic::entryText(QString(255, u'x') + QStringLiteral("  z")), QString(255, u'x'));
    EXPECT_EQ(PinnedAppsLogic::entryText(QStringLiteral("  Safari ")), QStringLiteral("Safari"));

    const auto pinned = PinnedAppsLogic::adding(huge, {});
    EXPECT_EQ(pinned.result, PinnedAppsLogic::AddResult::added);
    EXPECT_EQ(pinned.list, QStringList{cut});
    EXPECT_EQ(PinnedAppsLogic::adding(huge + u'c', pinned.list).result, PinnedAppsLogic::AddResult::alreadyPinned);
    EXPECT_TRUE(PinnedAppsLogic::contains(huge, pinned.list));
    EXPECT_TRUE(PinnedAppsLogic::removing(huge, pinned.list).isEmpty());
}

TEST(PinnedAppsExcluded, UnionOfFamilies) {
    EXPECT_TRUE(PinnedAppsLogic::excludedPIDs({}).isEmpty());
    EXPECT_EQ(PinnedAppsLogic::excludedPIDs({{1, 2}, {2, 3}, {}}), (QSet<int64_t>{1, 2, 3}));
}

}  // namespace
