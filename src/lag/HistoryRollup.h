#pragma once
// What a whole-day query takes from a day's files, for a block of 64 consecutive UTC days, in one
// binary file beside them ("rollup-<first day>.bin"): each day's summary (quarters, hours and
// coverage), its events, and the stamps of the minutes, summary and events files it was read
// from. A long range then reads a few files instead of two per day, and none of the JSON.
//
// A rollup only ever stands in for files it has seen: a query takes a day from it while all three
// of that day's files carry the very stamps it recorded, and reads the day files otherwise. A rollup
// that is damaged, of another block or of another format version is no rollup at all. Every
// version ignores names it does not know in the folder, so older versions never see it, and a day
// they rewrite no longer matches its stamps.

#include "lag/ChartFold.h"
#include "lag/HistoryArchiveFiles.h"
#include "lag/LagEvent.h"
#include "lag/TimelineHistoryArchive.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace HistoryRollup {

inline constexpr int64_t blockDays = 64;
// Far beyond 64 days of any real history; a larger rollup is not written, nor read.
inline constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

// The block holding a day: floor(day / 64).
int64_t blockOf(int64_t day);
int64_t firstDay(int64_t block);
// "rollup-<first day of the block>.bin"
QString fileName(int64_t block);

// A file as a rollup records it: which inode, its size and its times; no device, as a disk's
// number may change from one start of the machine to the next.
FileStamp recorded(FileStamp stamp);

struct Day {
    int64_t number = 0;
    // Recorded: compare with recorded() of a file's stamp.
    FileStamp minutesStamp;
    FileStamp summaryStamp;
    FileStamp eventsStamp;
    // As the summary file gave it. Its "days" is never read by a query, nor is its record of the
    // minutes file: neither is kept.
    SummaryPoints summary;
    std::vector<LagEvent> events;  // merged, as a query reads them
    int64_t dropped = 0;           // events the file held with times no calendar reaches
    bool operator==(const Day&) const = default;
};

// Days ascending, each within `block`. Nothing when a value cannot be kept exactly (a time outside
// the sane years, a number that is not finite) or the file would be too large.
std::optional<QByteArray> encode(int64_t block, const std::vector<Day>& days);
// The days of a whole, undamaged rollup of `block` in this format; nothing for anything else.
std::optional<std::vector<Day>> decode(const QByteArray& bytes, int64_t block);
// A rollup written by a newer format version: left as it is.
bool isNewerFormat(const QByteArray& bytes);
// The file around a body of `block` (the names, then the days): its header with the body's length
// and checksum. encode seals what it writes; tests seal bodies of their own.
QByteArray seal(int64_t block, const QByteArray& body);

}  // namespace HistoryRollup
