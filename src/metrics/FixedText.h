#pragma once
// Fixed-point number texts that ignore the locale Qt installs: always a decimal point, and exact
// halves rounded the way printf's "%.Nf" does (to even), which QString::number does not.

#include <QString>

// printf("%.<decimals>f", value) in the C locale; NaN and infinities as "nan", "inf", "-inf".
QString fixedText(double value, int decimals);
