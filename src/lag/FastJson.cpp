#include "lag/FastJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace FastJson {

namespace {

std::optional<int64_t> wholeOf(double number) {
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(number);
}

}  // namespace

std::optional<NumberText> number(const char* text, size_t length) {
    const char* end = text + length;
    NumberText result;
    // A whole number's text is all digits: a fraction or an exponent stops the integer reading
    // before the end.
    if (const auto r = std::from_chars(text, end, result.integer); r.ptr == end) {
        if (r.ec == std::errc()) return result;
        result.kind = NumberText::Kind::unsignedInteger;
        if (const auto u = std::from_chars(text, end, result.unsignedInteger); u.ec == std::errc() && u.ptr == end)
            return result;
    }
    result.kind = NumberText::Kind::real;
    const auto r = std::from_chars(text, end, result.real);
    if (r.ptr != end) return std::nullopt;
    if (r.ec == std::errc()) return result;
    // Out of range: a zero whatever its exponent, otherwise beyond a double.
    const char* exponent = std::find_if(text, end, [](char c) { return c == 'e' || c == 'E'; });
    if (std::any_of(text, exponent, [](char c) { return c >= '1' && c <= '9'; })) return std::nullopt;
    result.real = *text == '-' ? -0.0 : 0.0;
    return result;
}

JsonNumbers::Number ruled(const NumberText& number) {
    switch (number.kind) {
    case NumberText::Kind::integer: return {static_cast<double>(number.integer), number.integer};
    case NumberText::Kind::unsignedInteger: return {static_cast<double>(number.unsignedInteger), std::nullopt};
    case NumberText::Kind::real: return {number.real, wholeOf(number.real)};
    }
    return {};
}

}  // namespace FastJson
