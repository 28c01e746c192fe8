/*
 * Checks how card text is measured in display units, cut to a budget, split over two lines and,
 * for names, tidied. Most tests run a table through one CardText function, with `what` naming the
 * case that failed. The unit displayWidth counts in is also the one fit and twoLines take their
 * budgets in, and the second line of twoLines comes out as fit would cut the remainder. A change
 * to a width or to the cutting rule can therefore break several tables at once.
 */
#include "ui_style/CardText.h"
#include "ui_style/support/UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Takes up one unit of a budget, which is why "abcd" in 3 keeps just two letters.
const QString E = CardText::ellipsis;

struct WidthCase {
    const char* what;
    QString text;
    int width;
};

TEST(CardTextWidth, CountsWideCharactersTwiceAndClustersOnce) {
    const WidthCase cases[] = {
        {"empty", QString(), 0},
        {"latin", QStringLiteral("abc"), 3},
        {"latin then Chinese", QStringLiteral("a中"), 3},
        {"emoji in the pictograph block", QStringLiteral("😀"), 2},
        {"supplemental pictograph", QStringLiteral("🤖"), 2},
        {"ideographic space", QStringLiteral("\u3000"), 2},
        {"full-width A", QStringLiteral("\uFF21"), 2},
        {"half-width katakana", QStringLiteral("\uFF71"), 1},
        {"regional-indicator flag pair", QStringLiteral("🇩🇪"), 1},
        {"e with combining acute", QStringLiteral("e\u0301"), 1},
        {"Hangul syllable", QStringLiteral("한"), 2},
        {"plane-2 ideograph", QStringLiteral("\U00020000"), 2},
        {"U+303F is outside the CJK symbols range", QStringLiteral("\u303F"), 1},
        {"wide base with combining mark", QStringLiteral("中\u0301"), 2},
        {"emoji joined with ZWJ is one character", QStringLiteral("👨\u200D👩\u200D👧"), 2},
        {"emoji with skin tone", QStringLiteral("👍🏽"), 2},
        {"mixed", QStringLiteral("微信 WeChat 😀 e\u0301"), 4 + 1 + 6 + 1 + 2 + 1 + 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardText::displayWidth(c.text), c.width) << c.what;
    }
}

struct FitCase {
    const char* what;
    QString text;
    // With zero or less, blank text gives an empty string but other text still gives the ellipsis
    // alone.
    int maxUnits;
    QString expected;
};

// Text is trimmed before it is measured. If it is still too wide, whole clusters are kept while
// they fit in maxUnits - 1: 活动监视 in 4 leaves 3 units, a second ideograph would need 4, so one
// stays.
TEST(CardTextFit, CutsToTheBudgetWithAnEllipsis) {
    // The cut goes back to a space only if that keeps at least 0.6 of the units beside the
    // ellipsis. "System Settings Pane" in 11 leaves 10, and 6 of 10 is enough, so "System" stays;
    // in 12 it is 6 of 11, so the word is split. Punctuation left at the end is then dropped. A
    // no-break space does not count as a space: cutting there would have kept 5 of 7.
    const FitCase cases[] = {
        {"blank text, no units", QStringLiteral("   "), 0, QString()},
        {"blank text, negative units", QStringLiteral(" \t "), -3, QString()},
        {"no units", QStringLiteral("abc"), 0, E},
        {"negative units", QStringLiteral("abc"), -3, E},
        {"one unit, too wide", QStringLiteral("ab"), 1, E},
        {"fits once trimmed", QStringLiteral("  abc\t"), 3, QStringLiteral("abc")},
        {"abcd in 3", QStringLiteral("abcd"), 3, QStringLiteral("ab") + E},
        {"four Chinese in 5", QStringLiteral("活动监视"), 5, QStringLiteral("活动") + E},
        {"four Chinese in 4", QStringLiteral("活动监视"), 4, QStringLiteral("活") + E},
        {"space too early to cut at", QStringLiteral("System Settings Pane"), 12, QStringLiteral("System Sett") + E},
        {"space exactly at 0.6 of the budget", QStringLiteral("System Settings Pane"), 11, QStringLiteral("System") + E},
        {"comma before the cut goes", QStringLiteral("Hello, world"), 8, QStringLiteral("Hello") + E},
        {"Chinese punctuation goes", QStringLiteral("内存，请关闭"), 7, QStringLiteral("内存") + E},
        {"plus sign stays", QStringLiteral("C++ Builder"), 4, QStringLiteral("C++") + E},
        {"only punctuation fits", QStringLiteral("...abc"), 3, E},
        {"emoji is never split", QStringLiteral("ab😀cd"), 4, QStringLiteral("ab") + E},
        {"combining mark stays with its letter", QStringLiteral("ae\u0301bcd"), 3, QStringLiteral("ae\u0301") + E},
        {"flag counts one", QStringLiteral("🇩🇪🇫🇷🇯🇵x"), 3, QStringLiteral("🇩🇪🇫🇷") + E},
        {"no-break space is an ordinary character", QStringLiteral("Hello\u00A0world"), 8, QStringLiteral("Hello\u00A0w") + E},
        {"mixed Chinese and Latin cut at the space",
         QStringLiteral("微信 WeChat Helper"), 12, QStringLiteral("微信 WeChat") + E},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardText::fit(c.text, c.maxUnits), c.expected) << c.what;
    }
}

TEST(CardTextFit, ResultNeverExceedsTheBudget) {
    const QString samples[] = {
        QStringLiteral("微信 WeChat 😀 Helper (Renderer)"),
        QStringLiteral("e\u0301e\u0301e\u0301 한국어 テキスト 🇩🇪🇩🇪"),
        QStringLiteral("Alpha, Beta; Gamma… Delta"),
    };
    for (const QString& s : samples) {
        // Starts at 1 because zero units still yield the ellipsis, which is wider than that
        // budget. Ends one past the full width, so an exact fit and a spare unit are covered too.
        for (int units = 1; units <= CardText::displayWidth(s) + 1; ++units) {
            const QString out = CardText::fit(s, units);
            EXPECT_LE(CardText::displayWidth(out), units) << s.toStdString() << " in " << units;
            EXPECT_FALSE(out.isEmpty());
        }
    }
}

struct TwoLinesCase {
    const char* what;
    QString text;
    // The budget of each line, not of both together.
    int n;
    QStringList expected;
};

// The first line ends at the last space that fits, however early, and keeps its punctuation;
// without a space it is cut between characters. The rest follows the 0.6 rule of fit: "Alpha Beta
// Gamma" in 8 leaves "Beta Gamma" with 7 units, and 4 of 7 is too little to go back to "Beta".
TEST(CardTextTwoLines, BreaksAtTheLastSpaceAndFitsTheRest) {
    const TwoLinesCase cases[] = {
        {"no units", QStringLiteral("abc"), 0, {}},
        {"blank", QStringLiteral(" \t "), 5, {}},
        {"fits, whitespace collapsed", QStringLiteral("  a \t  b  "), 10, {QStringLiteral("a b")}},
        {"break within the first line", QStringLiteral("Alpha Beta Gamma Delta"), 10,
         {QStringLiteral("Alpha Beta"), QStringLiteral("Gamma Del") + E}},
        {"second line not cut back to a short word", QStringLiteral("Alpha Beta Gamma"), 8,
         {QStringLiteral("Alpha"), QStringLiteral("Beta Ga") + E}},
        {"Chinese without spaces", QStringLiteral("六个中文字符"), 4,
         {QStringLiteral("六个"), QStringLiteral("中") + E}},
        {"rest fits whole", QStringLiteral("Alpha Beta"), 6, {QStringLiteral("Alpha"), QStringLiteral("Beta")}},
        {"first line keeps its punctuation", QStringLiteral("Hello, world again"), 7,
         {QStringLiteral("Hello,"), QStringLiteral("world") + E}},
        {"mixed with emoji", QStringLiteral("微信😀 WeChat"), 7,
         {QStringLiteral("微信😀"), QStringLiteral("WeChat")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardText::twoLines(c.text, c.n), c.expected) << c.what;
    }
}

struct CardNameCase {
    const char* what;
    QString name;
    QString expected;
};

// The order matters: outer whitespace goes first, or the padded name would not end in ".app", and
// the name is trimmed again after the suffix is dropped, for "Foo .app". The suffix is matched by
// case and removed once.
TEST(CardTextCardName, TidiesWhitespaceAndDropsDotApp) {
    const CardNameCase cases[] = {
        {"padded, inner runs, .app", QStringLiteral("  Visual   Studio\tCode.app  "), QStringLiteral("Visual Studio Code")},
        {"upper-case suffix stays", QStringLiteral("Tool.APP"), QStringLiteral("Tool.APP")},
        {".app alone", QStringLiteral(".app"), QString()},
        {"only one .app", QStringLiteral("x.app.app"), QStringLiteral("x.app")},
        {"space before .app is trimmed after", QStringLiteral("Foo .app"), QStringLiteral("Foo")},
        {"Chinese name", QStringLiteral(" 微信 .app"), QStringLiteral("微信")},
        {"plain", QStringLiteral("firefox"), QStringLiteral("firefox")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CardText::cardName(c.name), c.expected) << c.what;
    }
}

TEST(CardTextCardName, ShowsFamilyKeysByTheirDisplayName) {
    // Set before the call, since the expected name is the Chinese one.
    uitest::TestLanguages chinese({QStringLiteral("zh-CN")});
    EXPECT_EQ(CardText::cardName(QStringLiteral("#unknown-process")), QStringLiteral("未知进程"));
}

}  // namespace
