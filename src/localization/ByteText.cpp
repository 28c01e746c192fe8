#include "localization/ByteText.h"

namespace localization {

QString formatByteCount(uint64_t bytes) {
    const double gb = static_cast<double>(bytes) / 1073741824.0;
    if (gb >= 1.0) return QString::number(gb, 'f', 1) + QStringLiteral("GB");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 0) + QStringLiteral("MB");
}

}  // namespace localization
