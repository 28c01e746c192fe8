#pragma once
// RapidJSON for the archive's day files: a long range reads thousands of them, several times faster
// than with Qt's reader. The text is parsed in place, in a copy of our own. Numbers are converted
// from their text with std::from_chars (correctly rounded, so every double reads back as written):
// RapidJSON 1.1's own full-precision conversion is undefined for a zero with a large exponent
// ("0e40"), and a damaged file may hold one.
//
// For the lag module's sources only: RapidJSON is a private include of the module.

#include "lag/JsonNumbers.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>

// RapidJSON 1.1's parse stack adds to its null pointer before the first allocation (Stack::Reserve);
// harmless on every compiler we use, but clang's UBSan stops there on every parse.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace FastJson {

// A number as its text gives it: a whole number as a signed 64-bit integer where it fits, else as
// an unsigned one, anything else as a double. Nothing for a text beyond a double ("1e400").
struct NumberText {
    enum class Kind { integer, unsignedInteger, real };
    Kind kind = Kind::integer;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double real = 0;
};
std::optional<NumberText> number(const char* text, size_t length);

// As JsonNumbers reads numbers: the value, and the whole number within the signed 64-bit range
// ("2.0" counts; an unsigned integer beyond it does not).
JsonNumbers::Number ruled(const NumberText& number);

// The parser recurses once per level: a damaged file of nothing but "[" would overflow the stack.
// Our files nest four levels deep.
class DepthLimit {
public:
    bool enter() { return ++depth_ <= maxDepth; }
    void leave() { --depth_; }
    int depth() const { return depth_; }

private:
    static constexpr int maxDepth = 32;
    int depth_ = 0;
};

// Hands the parser's events for `text` to `handler`, parsing in place (strings and keys point into
// `text`) with numbers as text (RawNumber). False unless `text` is one whole JSON value, after a
// UTF-8 byte order mark if there is one (Qt's reader skips it too): an embedded NUL ends the parse
// early, and counts as damage. UTF-8 goes unchecked unless `extraFlags` asks for it.
template <unsigned extraFlags = 0, typename Handler>
bool parseInPlace(QByteArray& text, Handler& handler) {
    const qsizetype length = text.size();
    // Checking UTF-8 takes all the continuation bytes a first byte announces before it looks at
    // them, past the end too: three more NULs keep a sequence cut short at the end in the buffer.
    if constexpr ((extraFlags & rapidjson::kParseValidateEncodingFlag) != 0) text.append(3, '\0');
    const qsizetype start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    rapidjson::InsituStringStream stream(text.data() + start);
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | extraFlags;
    return !reader.Parse<flags>(stream, handler).IsError() && stream.Tell() == static_cast<size_t>(length - start);
}

}  // namespace FastJson
