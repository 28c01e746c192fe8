/*
 * Runs format strings with their arguments and a locale through formatLocalized and compares the
 * whole result, so literal text around a placeholder is checked along with the placeholder itself.
 * Arguments are taken in turn or by position, and the locale decides only the decimal separator. A
 * placeholder that has no fitting argument, or that is not understood, comes out as it was
 * written. Most tests feed rows to check; the one for extreme numbers calls the formatter directly
 * because it looks at size and shape.
 */
#include "localization/LocalizedFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using localization::formatLocalized;
using Arg = LocalizedArg::FormatValue;

namespace {

struct Case {
    const char* format;
    std::vector<Arg> args;
    const char* expected;
};

// A row that fails does not stop the ones after it, and its format is printed to tell which row it
// was. Both strings are read as UTF-8, which the rows with Chinese text rely on.
void check(const std::vector<Case>& cases, const QLocale& locale) {
    for (const auto& c : cases) {
        EXPECT_EQ(formatLocalized(QString::fromUtf8(c.format), c.args, locale), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST(LocalizedFormat, PlaceholdersThatAreUnderstood) {
    check({
              {"plain", {}, "plain"},
              {"%@ and %@", {QString("a"), QString("b")}, "a and b"},
              {"%2$@ before %1$@", {QString("a"), QString("b")}, "b before a"},
              {"%1$@ twice %1$@", {QString("a")}, "a twice a"},
              {"%@%%", {QString("78")}, "78%"},
              {"%%@", {QString("x")}, "%@"},
              {"%.1f|%.0f|%f", {1.25, 2.5, 0.5}, "1.2|2|0.500000"},   // round half to even, as printf
              {"%2$.2f %1$@", {QString("s"), 3.14159}, "3.14 s"},
              {"%.1f", {-0.04}, "-0.0"},
              {"%.1f", {1234567.0}, "1234567.0"},            // no grouping
              {"unused %@", {QString("a"), QString("b"), 1.0}, "unused a"},
              {"%@", {QString("%@ %1$@")}, "%@ %1$@"},      // inserted text is not formatted again
              {"中文 %@ 字", {QString("☃")}, "中文 ☃ 字"},
          },
          QLocale::c());
}

TEST(LocalizedFormat, DecimalSeparatorComesFromTheLocale) {
    // German and French share these rows because both write a decimal comma. 12345.0 gives
    // "12345,0" with no group separator, and "%%" still ends as a single percent sign.
    const std::vector<Case> cases{{"%.1f", {1.5}, "1,5"}, {"%1$.2f%%", {99.0}, "99,00%"}, {"%.1f", {12345.0}, "12345,0"}};
    check(cases, QLocale(QLocale::German));
    check(cases, QLocale(QLocale::French));
    check({{"%.1f", {1.5}, "1.5"}}, QLocale(QLocale::English));
}

TEST(LocalizedFormat, MissingOrWrongArgumentsStayAsWritten) {
    check({
              {"%@ %@ %@ %5$@ %d %s %n %.1f", {QString("X")}, "X %@ %@ %5$@ %d %s %n %.1f"},
              {"%@", {}, "%@"},
              {"%.1f", {QString("text")}, "%.1f"},         // a text for a number
              {"%@", {1.5}, "%@"},                         // a number for a text
              {"%d items", {QString("3")}, "%d items"},     // integers arrive as texts
              {"%d %@", {QString("3"), QString("b")}, "%d b"},  // the unused "%d" still takes its argument
              {"%0$@ %99999999999$@", {QString("a")}, "%0$@ %99999999999$@"},
              {"%5.1f %-@ %lf %*d %.*f", {1.0, QString("a"), 1.0, QString("4"), 2.0}, "%5.1f %-@ %lf %*d %.*f"},
              {"%.100000000000f", {1.0}, "%.100000000000f"},
              {"%.2@ %.6@", {QString("a"), QString("b")}, "%.2@ %.6@"},
              {"100%", {QString("a")}, "100%"},
              {"50% off %@", {QString("a")}, "50% off %@"},  // "% o" is a placeholder: it takes the argument
              {"trailing %1$", {QString("a")}, "trailing %1$"},
              {"%中", {QString("a")}, "%中"},
          },
          QLocale::c());
}

TEST(LocalizedFormat, ExtremeNumbers) {
    const QString huge = formatLocalized("%.99f", {-std::numeric_limits<double>::max()}, QLocale(QLocale::German));
    // One minus sign, 309 digits before the separator, the separator and 99 decimals: 410
    // characters, none of them cut off by a fixed buffer.
    EXPECT_EQ(huge.size(), 1 + 309 + 1 + 99);
    EXPECT_TRUE(huge.startsWith(u"-17976931348623157"));
    // The sign is at index 0 and the digits fill 1 to 309, so the separator must be at 310.
    EXPECT_EQ(huge.at(310), u',');

    const double inf = std::numeric_limits<double>::infinity();
    const QString text = formatLocalized("%.1f %.1f", {std::nan(""), -inf}, QLocale::c());
    // Lower-casing leaves the case of "nan" and "inf" open; the sign of the infinity must be kept.
    EXPECT_EQ(text.toLower(), QStringLiteral("nan -inf"));
}

}  // namespace
