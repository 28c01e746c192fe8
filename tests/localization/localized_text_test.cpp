/*
 * Builds texts as values and resolves them under different languages, comparing the strings that
 * come out. Building a text looks nothing up: resolved() picks the table entry, the plural form
 * and the decimal separator from the language in effect at that moment, so one value reads
 * differently after select(). Tests that resolve therefore create a TestLanguage first and switch
 * through its engine. The plural rule and the equality of texts are checked without any language
 * set up.
 */
#include "localization/LocalizedText.h"
#include "localization/PluralRule.h"
#include "localization/support/TestL10n.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cmath>
#include <unordered_set>

using testing_l10n::TestLanguage;

namespace {

// "%@%%" shows whether formatting took place: formatted with 78 it reads "78%", unformatted it
// stays "%@%%".
const QString kBattery = QStringLiteral("电池最大容量只剩 %@%%，建议到 Apple 检查");
const QString kLags = QStringLiteral("卡顿 %@ 次");
const QString kAverage = QStringLiteral("平均 %.1f 秒");

// The count goes in twice: once to choose the plural form and once as the argument that "%@"
// shows. Neither stands in for the other.
LocalizedText lags(int64_t count) {
    return LocalizedText::plural(kLags, count, {LocalizedArg::integer(count)});
}

TEST(LocalizedText, KeyFormIsFormattedOnlyWithArguments) {
    TestLanguage zh(AppLanguage::zhHans);
    EXPECT_EQ(LocalizedText::key(kBattery, {LocalizedArg::integer(78)}).resolved(),
              QStringLiteral("电池最大容量只剩 78%，建议到 Apple 检查"));
    // With no arguments the text skips the formatter, so even "%%" stays doubled. L gives the same
    // result as key() followed by resolved().
    EXPECT_EQ(LocalizedText::key(kBattery).resolved(), kBattery);
    EXPECT_EQ(L(kBattery), kBattery);

    // The same engine is switched, so the expectations from here on read the English entries.
    zh.engine().select(AppLanguage::en);
    EXPECT_EQ(LocalizedText::key(kBattery, {LocalizedArg::integer(-5)}).resolved(),
              QStringLiteral("Battery health is down to -5%; have it checked by Apple"));
    // A translation without placeholders drops its arguments.
    EXPECT_EQ(LocalizedText::key(QStringLiteral("正常"), {LocalizedArg::string("x")}).resolved(), QStringLiteral("Normal"));
    // Positional placeholders may reorder.
    EXPECT_EQ(L(QStringLiteral("内存吃紧，%@ 占 %@"), {LocalizedArg::string("Safari"), LocalizedArg::bytes(3221225472)}),
              QStringLiteral("Memory is tight: 3.0GB used by Safari"));
}

TEST(LocalizedText, PluralFormsPerLanguage) {
    struct Row {
        AppLanguage language;
        int64_t count;
        const char* expected;
    };
    // The German singular carries "(eins)" because "Ruckler" is the same word in both forms;
    // without it the row could not tell which entry was used. For French, 0 and 1 are singular
    // while -1 is not.
    const Row rows[] = {
        {AppLanguage::en, 1, "1 lag"},
        {AppLanguage::en, 0, "0 lags"},
        {AppLanguage::en, 2, "2 lags"},
        {AppLanguage::en, -1, "-1 lags"},
        {AppLanguage::de, 1, "1 Ruckler (eins)"},
        {AppLanguage::de, 0, "0 Ruckler"},
        {AppLanguage::fr, 0, "0 ralentissement"},
        {AppLanguage::fr, 1, "1 ralentissement"},
        {AppLanguage::fr, 2, "2 ralentissements"},
        {AppLanguage::fr, -1, "-1 ralentissements"},
        {AppLanguage::pt, 0, "0 travamento"},
        {AppLanguage::es, 1, "卡顿 1 次"},      // no Spanish table
        {AppLanguage::ja, 1, "卡顿 1 次"},      // malformed table; never singular anyway
        {AppLanguage::zhHans, 1, "卡顿 1 次"},
    };
    for (const auto& row : rows) {
        // Made anew for each row and gone at the end of the pass, so no row depends on the
        // language of the one before.
        TestLanguage l10n(row.language);
        EXPECT_EQ(lags(row.count).resolved(), QString::fromUtf8(row.expected))
            << rawValue(row.language).toStdString() << " " << row.count;
    }
    // English without a "#one" entry uses the general form.
    TestLanguage en(AppLanguage::en);
    EXPECT_EQ(LN(QStringLiteral("进程 %@ 个"), 1, {LocalizedArg::integer(1)}), QStringLiteral("1 processes"));
    // LN always formats, even without arguments.
    EXPECT_EQ(LN(QStringLiteral("100%%"), 3), QStringLiteral("100%"));
}

TEST(LocalizedText, PluralRuleTable) {
    // These languages have no singular form at all, so even a count of 1 gives false. The
    // automatic setting is treated likewise when it is passed in directly.
    for (AppLanguage language : {AppLanguage::zhHans, AppLanguage::ja, AppLanguage::ko, AppLanguage::automatic}) {
        for (int64_t count : {-1, 0, 1, 2}) EXPECT_FALSE(PluralRule::isOne(count, language));
    }
    for (AppLanguage language : {AppLanguage::en, AppLanguage::de, AppLanguage::es}) {
        EXPECT_TRUE(PluralRule::isOne(1, language));
        // Only exactly 1 is singular here: the sign counts, so -1 is not, and the smallest 64-bit
        // value must pass through without trouble. The braces give all four values one type, which
        // the list in a range-based for needs.
        for (int64_t count : {int64_t{-1}, int64_t{0}, int64_t{2}, INT64_MIN}) EXPECT_FALSE(PluralRule::isOne(count, language));
    }
    // Zero joins one in the singular, but negative counts do not: the rule is 0 or 1, not "less
    // than 2".
    for (AppLanguage language : {AppLanguage::fr, AppLanguage::pt}) {
        EXPECT_TRUE(PluralRule::isOne(0, language));
        EXPECT_TRUE(PluralRule::isOne(1, language));
        EXPECT_FALSE(PluralRule::isOne(-1, language));
        EXPECT_FALSE(PluralRule::isOne(2, language));
    }
}

TEST(LocalizedText, NumbersUseTheLocaleOfTheLanguageInEffect) {
    // Built before any TestLanguage exists and reused below. Each resolved() call must format 1.5
    // afresh; a string kept from the German call would fail the English one.
    const LocalizedText average = LocalizedText::key(kAverage, {LocalizedArg::real(1.5)});
    TestLanguage de(AppLanguage::de);
    EXPECT_EQ(average.resolved(), QStringLiteral("durchschnittlich 1,5 s"));
    de.engine().select(AppLanguage::en);
    EXPECT_EQ(average.resolved(), QStringLiteral("1.5 s on average"));
    de.engine().select(AppLanguage::fr);
    EXPECT_EQ(average.resolved(), QStringLiteral("1,5 s en moyenne"));
    de.engine().select(AppLanguage::es);  // no table: the key, with the Spanish decimal comma
    EXPECT_EQ(average.resolved(), QStringLiteral("平均 1,5 秒"));
    de.engine().select(AppLanguage::zhHans);
    // 12345.25 lies exactly between two one-decimal values and rounds to the even digit, giving
    // 12345.2. No group separator appears.
    EXPECT_EQ(LocalizedText::key(kAverage, {LocalizedArg::real(12345.25)}).resolved(), QStringLiteral("平均 12345.2 秒"));
    // Integers and byte counts are texts: no locale, no grouping.
    de.engine().select(AppLanguage::de);
    EXPECT_EQ(L(QStringLiteral("已用 %@"), {LocalizedArg::integer(1234567)}), QStringLiteral("1234567 belegt"));
    // 1610612736 is 1.5 × 1024³. The point stays even in German because the size is already text
    // when it reaches the formatter.
    EXPECT_EQ(L(QStringLiteral("已用 %@"), {LocalizedArg::bytes(1610612736)}), QStringLiteral("1.5GB belegt"));
}

TEST(LocalizedText, NestedTextsResolveInTheSameContext) {
    TestLanguage de(AppLanguage::de);
    // The inner text is handed over unresolved, so it is looked up only when the outer one is, and
    // in the same language.
    const LocalizedText outer = LocalizedText::key(QStringLiteral("外层 %@"), {LocalizedArg::text(LocalizedText::key(QStringLiteral("内层")))});
    EXPECT_EQ(outer.resolved(), QStringLiteral("Außen [innen]"));
    // Taken while German is in effect. The switch to English that follows changes what resolves
    // outside the runner, not what resolves inside it.
    const auto runner = de.engine().captureContext();
    de.engine().select(AppLanguage::en);
    EXPECT_EQ(outer.resolved(), QStringLiteral("Outer [inner]"));
    QString captured;
    // The join, the nested text and the plural must all read German in here. The result is written
    // to a local by reference and compared right after, so the runner has to finish the function
    // before it returns.
    runner([&] { captured = LocalizedText::joined({outer, lags(1)}, QStringLiteral(" · ")).resolved(); });
    EXPECT_EQ(captured, QStringLiteral("Außen [innen] · 1 Ruckler (eins)"));
}

TEST(LocalizedText, VerbatimAndJoined) {
    TestLanguage en(AppLanguage::en);
    const auto a = LocalizedText::verbatim("A %@ %%"), b = LocalizedText::verbatim("B");
    // Verbatim text is never formatted, so "%@ %%" survives both resolving and joining.
    EXPECT_EQ(LocalizedText::joined({a, b}, " / ").resolved(), QStringLiteral("A %@ %% / B"));
    // Joining nothing gives an empty string, with no stray separator. QString treats null and
    // empty as equal in this comparison.
    EXPECT_EQ(LocalizedText::joined({}, ", ").resolved(), QString());
    EXPECT_EQ((a + b).resolved(), QStringLiteral("A %@ %%B"));
    EXPECT_EQ(LocalizedText().resolved(), QString());
    // Each part resolves by its own rules: the key is translated, the verbatim part and the
    // separator are taken as they are.
    EXPECT_EQ(LocalizedText::joined({LocalizedText::key(QStringLiteral("正常")), b}, "-").resolved(), QStringLiteral("Normal-B"));
}

TEST(LocalizedText, HostileTableEntryNeverReadsPastItsArguments) {
    TestLanguage en(AppLanguage::en);
    // The fixture's translation asks for more than the key supplies. "X" fills the first "%@", and
    // every placeholder after it stays as text instead of reading an argument that is not there.
    EXPECT_EQ(L(QStringLiteral("坏条目"), {LocalizedArg::string("X")}), QStringLiteral("X %@ %@ %5$@ %d %s %n %.1f"));
    // LN formats even with an empty argument list, so here nothing at all is filled in.
    EXPECT_EQ(LN(QStringLiteral("坏条目"), 1), QStringLiteral("%@ %@ %@ %5$@ %d %s %n %.1f"));
}

TEST(LocalizedText, EqualityAndHashing) {
    const auto key = [](std::vector<LocalizedArg> args) { return LocalizedText::key(QStringLiteral("键 %@"), std::move(args)); };
    const auto nested = [] { return LocalizedArg::text(LocalizedText::key(QStringLiteral("内层"))); };
    struct Pair {
        LocalizedText a, b;
        bool equal;
    };
    // Kind, order and number of arguments all count, even where two texts would look alike: the
    // string "1" and the integer 1 display the same but differ. Nested texts compare by content.
    const Pair pairs[] = {
        {key({LocalizedArg::integer(1), nested()}), key({LocalizedArg::integer(1), nested()}), true},
        {key({LocalizedArg::real(0.0)}), key({LocalizedArg::real(-0.0)}), true},
        {key({}), LocalizedText::plural(QStringLiteral("键 %@"), 0), false},
        {key({LocalizedArg::integer(1)}), key({LocalizedArg::real(1.0)}), false},
        {key({LocalizedArg::string("1")}), key({LocalizedArg::integer(1)}), false},
        {key({LocalizedArg::bytes(1)}), key({LocalizedArg::integer(1)}), false},
        {key({LocalizedArg::integer(1), LocalizedArg::integer(2)}), key({LocalizedArg::integer(2), LocalizedArg::integer(1)}), false},
        {key({nested()}), key({LocalizedArg::text(LocalizedText::key(QStringLiteral("外层")))}), false},
        {LocalizedText::plural("k", 1), LocalizedText::plural("k", 2), false},
        {LocalizedText::joined({LocalizedText::verbatim("a")}, ","), LocalizedText::joined({LocalizedText::verbatim("a")}, ","), true},
        {LocalizedText::joined({LocalizedText::verbatim("a")}, ","), LocalizedText::joined({LocalizedText::verbatim("a")}, ";"), false},
        {LocalizedText::verbatim("正常"), LocalizedText::key("正常"), false},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(p.a == p.b, p.equal);
        // Equal texts must hash equally, which includes 0.0 and -0.0 although their bits differ.
        // Unequal texts may collide, so nothing is asked of their hashes.
        if (p.equal) {
            EXPECT_EQ(qHash(p.a), qHash(p.b));
            EXPECT_EQ(std::hash<LocalizedText>{}(p.a), std::hash<LocalizedText>{}(p.b));
        }
    }
    EXPECT_NE(LocalizedArg::real(std::nan("")), LocalizedArg::real(std::nan("")));  // doubles compare numerically

    QSet<LocalizedText> set;
    std::unordered_set<LocalizedText> stdSet;
    for (const auto& p : pairs) {
        set << p.a << p.b;
        stdSet.insert(p.a);
        stdSet.insert(p.b);
    }
    // Both containers must agree on what counts as a duplicate, since one uses qHash and the other
    // std::hash.
    EXPECT_EQ(set.size(), static_cast<qsizetype>(stdSet.size()));
    // Twelve pairs hold 24 texts. Three pairs are equal within themselves, and three more texts
    // repeat one from an earlier pair: the key with integer 1 twice, and the join with a comma
    // once. That leaves 18; a new pair changes this number.
    EXPECT_EQ(set.size(), 18);
}

}  // namespace
