#pragma once
// Number texts that ignore the locale Qt installs. They live here because localized texts format
// byte arguments and floating placeholders with them; MemoryMetrics::formatBytes is the name the
// rest of the system uses for the byte count.

#include <QString>
#include <cstdint>

namespace localization {

// printf("%.<decimals>f", value) in the C locale: always a decimal point, and exact halves rounded
// to even as printf does (QString::number rounds them up). NaN and infinities read "nan", "inf",
// "-inf". Decimals are taken within 0...99.
QString fixedText(double value, int decimals);

// "%.1fGB" from 1 GiB up, else "%.0fMB": no locale, no space before the unit, units of 1024.
QString formatByteCount(uint64_t bytes);

}  // namespace localization
