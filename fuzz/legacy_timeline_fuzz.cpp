// The older single-file timeline as the import at start reads it.
#include "lag/LegacyTimelineFile.h"
#include "lag/TimelineHistoryArchive.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto model = LegacyTimelineFile::decode(bytes)) {
        // What an import does with it: merged and written as day files.
        (void)TimelineHistoryArchive::encodeMinutes(TimelineHistoryArchive::merged(model->buckets));
        (void)TimelineHistoryArchive::encodeEvents(TimelineHistoryArchive::merged(model->events));
    }
    (void)LegacyTimelineFile::digest(bytes);
    return 0;
}
