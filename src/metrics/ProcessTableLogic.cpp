/*
 * Decides whether a process row fits the typed search text and how many rows a list may show. A
 * query is first tried as a PID and only then compared with the name, both sides in the same
 * folded form.
 */
#include "metrics/ProcessTableLogic.h"

#include <charconv>

std::optional<ProcessSortKey> fromRawProcessSortKey(int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ProcessSortKey>(raw);
}

namespace ProcessTableLogic {

QString searchForm(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t cp = decomposed.at(i).unicode();
        // Both halves of a surrogate pair are joined first, since the category belongs to the
        // whole character, not to a half.
        if (QChar::isHighSurrogate(cp) && i + 1 < decomposed.size() &&
            decomposed.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            ++i;
        }
        // Decomposition has split "é" into "e" and a combining mark; skipping the mark leaves "e".
        if (QChar::category(cp) == QChar::Mark_NonSpacing) continue;
        folded.append(QString::fromUcs4(&cp, 1));
    }
    return folded.toCaseFolded();
}

int64_t rowLimit(const QString& filter) { return filter.trimmed().isEmpty() ? defaultLimit : searchCap; }

std::optional<int64_t> integerQuery(const QString& text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!sign && (c < u'0' || c > u'9')) return std::nullopt;
        if (c != u'+') digits.append(static_cast<char>(c));  // from_chars takes "-" but not "+"
    }
    // A lone "+" leaves no digits and a lone "-" only the sign.
    if (digits.isEmpty() || digits == "-") return std::nullopt;
    int64_t value = 0;
    const char* end = digits.constData() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.constData(), end, value);
    // A number beyond 64 bits is no integer query, so matches looks for its digits in the name.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool matches(const QString& query, const QString& name, int64_t pid) {
    const QString q = query.trimmed();
    if (q.isEmpty()) return true;
    // "42" finds PID 42 but not a process named "42".
    if (const auto number = integerQuery(q)) return *number == pid;
    return searchForm(name).contains(searchForm(q));
}

}  // namespace ProcessTableLogic
