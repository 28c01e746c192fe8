// The one-pass formatter: a format string from a table and whatever arguments the caller gives.
// Input: format NUL argument-kinds NUL string-argument; each byte of the kinds is one argument.
#include "FuzzInput.h"
#include "localization/LocalizedFormat.h"

#include <QLocale>
#include <cstdint>
#include <limits>

namespace {

const double kNumbers[] = {0.0, -0.0, 1.5, -2.5, 42, 1e-300, 1e300, -1e300,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 9.3e18, -9.3e18, 4294967296.5};
const QLocale::Language kLanguages[] = {QLocale::C, QLocale::German, QLocale::Chinese, QLocale::Arabic};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto in = fuzzing::parts(data, size, 3);
    const QString format = QString::fromUtf8(in[0]);
    const QString text = QString::fromUtf8(in[2]);
    std::vector<LocalizedArg::FormatValue> args;
    for (char kind : in[1].left(12)) {
        const auto k = static_cast<unsigned char>(kind);
        if (k & 1) args.emplace_back(kNumbers[(k >> 1) % std::size(kNumbers)]);
        else args.emplace_back(text);
    }
    const QLocale locale(kLanguages[static_cast<size_t>(in[1].size()) % std::size(kLanguages)]);
    (void)localization::formatLocalized(format, args, locale);
    return 0;
}
