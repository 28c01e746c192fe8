/*
 * Orders names by walking both strings one code point at a time. less compares the NFC forms first
 * and the raw texts second, which keeps the order strict for sorting.
 */
#include "processes/NameOrder.h"

namespace NameOrder {

namespace {

// Advances i by two units for a surrogate pair, else by one; an unpaired surrogate counts as its
// own value.
char32_t codePointAt(const QString& s, qsizetype& i) {
    const QChar c = s.at(i++);
    if (c.isHighSurrogate() && i < s.size() && s.at(i).isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, s.at(i++));
    }
    return c.unicode();
}

}  // namespace

int compareCodePoints(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = codePointAt(a, i);
        const char32_t cb = codePointAt(b, j);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool less(const QString& a, const QString& b) {
    if (a == b) return false;
    const int composed = compareCodePoints(a.normalized(QString::NormalizationForm_C),
                                           b.normalized(QString::NormalizationForm_C));
    if (composed != 0) return composed < 0;
    return compareCodePoints(a, b) < 0;
}

}  // namespace NameOrder
