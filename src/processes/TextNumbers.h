#pragma once
// Strict number texts, as the system tools print them and as users type PIDs: nothing but an
// optional sign and the number itself, no blanks, in range; anything else is absent.

#include <QStringView>
#include <cstdint>
#include <optional>

namespace TextNumbers {

// Optional "+" or "-", then ASCII decimal digits.
std::optional<int32_t> parseInt32(QStringView text);
// Optional "+", then ASCII decimal digits.
std::optional<uint64_t> parseUInt64(QStringView text);
// A decimal or exponent form with an optional sign, "inf" and "nan" included; never locale-dependent.
std::optional<double> parseDouble(QStringView text);

}  // namespace TextNumbers
