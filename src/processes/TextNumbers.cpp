/*
 * Turns text into a number in two steps: the characters are first narrowed to ASCII bytes without
 * a leading plus, then std::from_chars must consume every byte. The integer parsers check for
 * digits in between, which settles where a sign may stand. A failure at either step gives nullopt.
 */
#include "processes/TextNumbers.h"

#include <charconv>
#include <limits>
#include <string>

namespace TextNumbers {

namespace {

// The text as ASCII bytes without a leading "+" (from_chars takes "-" but not "+"); absent for
// any other character or an empty remainder.
std::optional<std::string> asciiWithoutPlus(QStringView text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0 || c > 0x7F) return std::nullopt;
        if (i == 0 && c == u'+') continue;
        out.push_back(static_cast<char>(c));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// from_chars stops at the first character it cannot use, so "1.5x" is refused by ptr != end and an
// out-of-range number by ec.
template <class T>
std::optional<T> parseWhole(const std::string& s) {
    T value{};
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool digitsOnly(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

std::optional<int32_t> parseInt32(QStringView text) {
    const auto s = asciiWithoutPlus(text);
    // A minus counts as a sign only if the text itself began with it: "+-5" becomes "-5" but is
    // checked from index 0 and refused.
    if (!s || !digitsOnly(*s, (*s)[0] == '-' && text[0] != u'+' ? 1 : 0)) return std::nullopt;
    return parseWhole<int32_t>(*s);
}

std::optional<uint64_t> parseUInt64(QStringView text) {
    const auto s = asciiWithoutPlus(text);
    if (!s || !digitsOnly(*s, 0)) return std::nullopt;
    return parseWhole<uint64_t>(*s);
}

std::optional<double> parseDouble(QStringView text) {
    const auto s = asciiWithoutPlus(text);
    // "+-1" must not become -1.
    if (!s || (text[0] == u'+' && ((*s)[0] == '-' || (*s)[0] == '+'))) return std::nullopt;
    return parseWhole<double>(*s);
}

}  // namespace TextNumbers
