#pragma once
// Fixed-point number texts that ignore the locale Qt installs: always a decimal point, and exact
// halves rounded the way printf's "%.Nf" does (to even), which QString::number does not.

#include "localization/ByteText.h"

// printf("%.<decimals>f", value) in the C locale; NaN and infinities as "nan", "inf", "-inf".
using localization::fixedText;
