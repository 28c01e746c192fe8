// String tables in both forms: the classic text and the XML property list.
#include "localization/StringTable.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto table = localization::parseStringTable(bytes)) {
        for (auto it = table->cbegin(); it != table->cend(); ++it) (void)(it.key().size() + it.value().size());
    }
    return 0;
}
