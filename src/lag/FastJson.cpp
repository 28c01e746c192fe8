#include "lag/FastJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace FastJson {

namespace {

std::optional<int64_t> wholeOf(double number) {
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(number);
}

// Most numbers in our files: up to 19 digits with or without a fraction, no exponent. A whole
// number is its digits; a fraction with a significand of at most 2^53 and at most 22 decimals is
// the significand divided by an exact power of ten, one correctly rounded division, so the same
// double std::from_chars gives. Anything else: nothing, and the general reading decides.
std::optional<NumberText> plainNumber(const char* text, const char* end) {
    static constexpr double powersOfTen[]{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = text != end && *text == '-';
    const char* p = negative ? text + 1 : text;
    uint64_t digits = 0;
    int count = 0;
    int decimals = -1;  // digits after the point, -1 without one
    for (; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++count > 19) return std::nullopt;
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            if (decimals >= 0) ++decimals;
        } else if (*p == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0 || decimals == 0) return std::nullopt;
    NumberText result;
    if (decimals < 0) {
        // Whole: signed where it fits, as from_chars reads it.
        constexpr uint64_t maxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (!negative && digits <= maxSigned) {
            result.integer = static_cast<int64_t>(digits);
        } else if (negative && digits <= maxSigned + 1) {
            result.integer = static_cast<int64_t>(0 - digits);
        } else if (!negative) {
            result.kind = NumberText::Kind::unsignedInteger;
            result.unsignedInteger = digits;
        } else {
            return std::nullopt;
        }
        return result;
    }
    if (digits > (uint64_t{1} << 53) || decimals > 22) return std::nullopt;
    const double value = static_cast<double>(digits) / powersOfTen[decimals];
    result.kind = NumberText::Kind::real;
    result.real = negative ? -value : value;
    return result;
}

}  // namespace

std::optional<NumberText> number(const char* text, size_t length) {
    const char* end = text + length;
    if (auto plain = plainNumber(text, end)) return plain;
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
