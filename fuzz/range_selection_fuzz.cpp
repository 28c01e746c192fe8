// The saved timeline range selection, read back and turned into a range.
#include "lag/TimelineRange.h"

#include <QTimeZone>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto selection = TimelineRangeSelection::fromJson(bytes);
    if (!selection) return 0;
    // What is written is read back as the same selection.
    if (TimelineRangeSelection::fromJson(selection->toJson()) != selection) std::abort();
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1797000000, QTimeZone::utc());
    static const QTimeZone zones[] = {QTimeZone::utc(), QTimeZone(QByteArrayLiteral("Asia/Shanghai")),
                                      QTimeZone(QByteArrayLiteral("America/St_Johns"))};
    for (const QTimeZone& zone : zones) {
        const auto interval = selection->interval(now, now.addDays(-40), zone);
        if (interval) (void)TimelineResolutions::forInterval(*interval);
    }
    return 0;
}
