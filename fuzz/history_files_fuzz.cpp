// The history archive's files: a day's minutes, events and summary, the index and a rollup, each
// read from the same bytes; and the day key a file name carries. Events must read exactly as through
// Qt's document reader. A rollup's checksum turns away nearly every input, so the bytes are also read
// as a rollup's body sealed with a matching one.
#include "lag/DayFileReaders.h"
#include "lag/HistoryRollup.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/support/ComparableEvents.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    using Archive = TimelineHistoryArchive;
    if (const auto minutes = Archive::decodeMinutes(bytes)) {
        // Whatever is read must be written back and read again as the same minutes.
        const auto merged = Archive::merged(*minutes);
        const auto encoded = Archive::encodeMinutes(merged);
        if (!encoded || Archive::decodeMinutes(*encoded) != merged) std::abort();
        (void)Archive::summary(merged);
    }
    int64_t dropped = 0;
    int64_t droppedByQt = 0;
    const auto events = Archive::decodeEvents(bytes, &dropped);
    if (lagtest::comparable(events) != lagtest::comparable(DayFileReaders::eventsFromDocument(bytes, &droppedByQt)) ||
        dropped != droppedByQt)
        std::abort();
    if (events) {
        const auto merged = Archive::merged(*events);
        const auto encoded = Archive::encodeEvents(merged);
        if (!encoded || !Archive::decodeEvents(*encoded)) std::abort();
    }
    if (const auto summary = Archive::decodeSummary(bytes)) {
        const auto encoded = Archive::encodeSummary(*summary);
        if (!encoded || !Archive::decodeSummary(*encoded)) std::abort();
        (void)Archive::aggregate(summary->hours, TimelineResolution::day);
        (void)Archive::mergeCoverage(summary->coverage);
    }
    if (const auto manifest = Archive::decodeManifest(bytes)) (void)Archive::encodeManifest(*manifest);
    for (const QByteArray& file : {bytes, HistoryRollup::seal(5, bytes)}) {
        // Whatever is read must be written back as the same days.
        const auto days = HistoryRollup::decode(file, 5);
        if (!days) continue;
        const auto encoded = HistoryRollup::encode(5, *days);
        if (!encoded || HistoryRollup::decode(*encoded, 5) != days) std::abort();
    }
    (void)Archive::dayNumber(QString::fromUtf8(bytes.left(64)));
    (void)Archive::contentChecksum(bytes);
    return 0;
}
