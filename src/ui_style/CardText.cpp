/*
 * Cleans names and shortens texts to a width in units, where a character with an East-Asian wide
 * code point counts two and others one. Measuring and cutting work on whole grapheme clusters, so
 * a letter keeps its combining marks. twoLines() collapses whitespace, fills the first line and
 * hands the rest to fit(), which adds the ellipsis if needed; cardName() only cleans and does not
 * limit the width.
 */
#include "ui_style/CardText.h"

#include "processes/ProcessFamilies.h"

#include <QTextBoundaryFinder>
#include <array>
#include <vector>

namespace CardText {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// East-Asian wide blocks, both ends included.
constexpr std::array<CodePointRange, 14> wideRanges{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x3FFFD},
}};

bool isWideCodePoint(char32_t u) {
    for (const auto& r : wideRanges) {
        if (u >= r.first && u <= r.last) return true;
    }
    return false;
}

// Calls f on each code point of s until f returns true; reports whether one did.
template <typename F>
bool anyCodePoint(QStringView s, F f) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t u = s[i].unicode();
        // A pair is read as one code point and its second half skipped; a lone surrogate goes to f
        // as it is.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        if (f(u)) return true;
    }
    return false;
}

// Tab and the Unicode space separators, such as the no-break space and U+3000. A line feed is a
// control character and does not count.
bool isWhitespace(char32_t u) {
    return u == U'\t' || QChar::category(u) == QChar::Separator_Space;
}

bool isPunctuation(char32_t u) {
    switch (QChar::category(u)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// One whitespace code point is enough, so a space carrying a combining mark counts as whitespace
// here, though not in isWhitespaceOrPunctuation(), which needs every code point to qualify.
bool isWhitespaceMember(QStringView c) {
    return anyCodePoint(c, isWhitespace);
}

bool isWhitespaceOrPunctuation(QStringView c) {
    return !anyCodePoint(c, [](char32_t u) { return !isWhitespace(u) && !isPunctuation(u); });
}

// A cluster counts two however many wide code points it holds: U+1112 U+1161 U+11AB, one Hangul
// syllable, is 2 units.
int characterWidth(QStringView c) {
    return anyCodePoint(c, isWideCodePoint) ? 2 : 1;
}

// Only U+0020 is a place to break; a no-break space is not.
bool isSpace(QStringView c) {
    return c.size() == 1 && c[0] == u' ';
}

// The extended grapheme clusters of text, as views into it (text must outlive them).
std::vector<QStringView> characters(const QString& text) {
    std::vector<QStringView> out;
    if (text.isEmpty()) return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        // The finder returns -1 once it is past the end.
        if (end < 0) break;
        if (end > start) out.push_back(QStringView(text).mid(start, end - start));
        start = end;
    }
    return out;
}

// Whitespace code points are all in the BMP, so trimming by UTF-16 unit never splits a pair.
QString trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text[begin].unicode())) ++begin;
    while (end > begin && isWhitespace(text[end - 1].unicode())) --end;
    return text.mid(begin, end - begin);
}

// The first `count` characters of chars (all views into `text`), without trailing whitespace or
// punctuation.
QString headWithoutTrailingPunctuation(const QString& text, const std::vector<QStringView>& chars, size_t count) {
    while (count > 0 && isWhitespaceOrPunctuation(chars[count - 1])) --count;
    if (count == 0) return {};
    const QStringView last = chars[count - 1];
    // The pointer difference gives the length in UTF-16 units, which holds only while the views
    // point into this very string's buffer.
    return text.left(last.data() - text.constData() + last.size());
}

QString joined(const std::vector<QStringView>& chars, size_t from, size_t to) {
    QString out;
    for (size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

QString collapseWhitespace(const QString& text) {
    QString out;
    bool pendingSpace = false;
    for (const QStringView c : characters(text)) {
        if (isWhitespaceMember(c)) {
            // The space is written only when another character follows, so leading and trailing
            // runs vanish: "  a   b " becomes "a b".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out += u' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

QString stripTrailingDotApp(const QString& text) {
    // The match is case-sensitive and removes one suffix at most; a text that is just ".app"
    // becomes empty.
    static const QString suffix = QStringLiteral(".app");
    if (!text.endsWith(suffix)) return text;
    // ".app" must be four whole characters, not the tail of a cluster.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(text.size() - suffix.size());
    if (!finder.isAtBoundary()) return text;
    return text.left(text.size() - suffix.size());
}

int widthOf(const std::vector<QStringView>& chars) {
    int width = 0;
    for (const QStringView c : chars) width += characterWidth(c);
    return width;
}

}  // namespace

int displayWidth(const QString& text) {
    return widthOf(characters(text));
}

// Text that fits comes back trimmed but otherwise unchanged. Blank text gives an empty string even
// when maxUnits is zero or less, while other text then gives the bare ellipsis.
QString fit(const QString& text, int maxUnits) {
    const QString trimmed = trim(text);
    if (trimmed.isEmpty()) return {};
    if (maxUnits <= 0) return ellipsis;
    const std::vector<QStringView> chars = characters(trimmed);
    if (widthOf(chars) <= maxUnits) return trimmed;
    if (maxUnits == 1) return ellipsis;

    // One unit is kept for the ellipsis.
    const int budget = maxUnits - 1;
    int used = 0;
    size_t taken = 0;
    bool haveSpace = false;
    size_t spaceIndex = 0;
    int unitsBeforeSpace = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        const QStringView c = chars[i];
        const int w = isSpace(c) ? 1 : characterWidth(c);
        // The space is noted before the budget check, so a word that ends exactly at the budget
        // still counts as whole: "Hello big world" in 10 units has budget 9 and becomes "Hello
        // big" plus the ellipsis.
        if (isSpace(c)) {
            haveSpace = true;
            spaceIndex = i;
            unitsBeforeSpace = used;
        }
        if (used + w > budget) break;
        used += w;
        taken = i + 1;
    }
    // A space too near the start would waste the line, so it is used only from 60% of the budget
    // on. "A verylongname" in 10 units has its space after 1 unit, below 5.4, and is cut inside
    // the word, after "A verylon".
    const bool cutAtSpace = haveSpace && double(unitsBeforeSpace) >= 0.6 * double(budget);
    const size_t cut = cutAtSpace ? spaceIndex : taken;

    const QString head = headWithoutTrailingPunctuation(trimmed, chars, cut);
    // The head is empty when only punctuation was kept or when the first character is wider than
    // the budget, as a wide one is with maxUnits 2.
    return head.isEmpty() ? ellipsis : head + ellipsis;
}

QStringList twoLines(const QString& text, int maxUnitsPerLine) {
    const int n = maxUnitsPerLine;
    if (n <= 0) return {};
    const QString t = collapseWhitespace(text);
    if (t.isEmpty()) return {};
    const std::vector<QStringView> chars = characters(t);
    if (widthOf(chars) <= n) return {t};

    bool haveBreak = false;
    size_t breakIndex = 0;
    int used = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (isSpace(chars[i])) {
            // The last space with at most n units before it wins; the space itself is dropped and
            // needs no room. "abc def ghi" with n = 7 breaks after "abc def", which is exactly 7
            // units.
            if (used <= n) {
                haveBreak = true;
                breakIndex = i;
            }
            used += 1;
        } else {
            used += characterWidth(chars[i]);
        }
    }

    QString line1;
    QString rest;
    // Collapsing left no space at either end, so a break at a space leaves text on both sides.
    if (haveBreak) {
        line1 = joined(chars, 0, breakIndex);
        rest = joined(chars, breakIndex + 1, chars.size());
    } else {
        size_t count = 0;
        int width = 0;
        // Without a usable space the line is cut between characters. A wide one that would
        // overflow moves to the second line, so n = 5 takes two wide characters, 4 units.
        while (count < chars.size() && width + characterWidth(chars[count]) <= n) {
            width += characterWidth(chars[count]);
            ++count;
        }
        line1 = joined(chars, 0, count);
        rest = joined(chars, count, chars.size());
    }
    const QString line2 = fit(rest, n);
    if (line2.isEmpty()) return {line1};
    return {line1, line2};
}

QString cardName(const QString& name) {
    QString s = ProcessFamilies::displayName(name);
    s = trim(s);
    // Whitespace goes before the suffix test, which looks only at the very end of the name.
    s = collapseWhitespace(s);
    s = stripTrailingDotApp(s);
    // Removing the suffix can expose a space, as in "Foo .app".
    return trim(s);
}

}  // namespace CardText
