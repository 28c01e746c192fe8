/*
 * Picks by list position, not by size: with rates 1100 then 5000, the 1100 app is returned.
 */
#include "ui/common/NetworkCard.h"

namespace NetworkCard {

std::optional<AppNetUsage> busiestApp(const std::vector<AppNetUsage>& apps) {
    for (const AppNetUsage& app : apps) {
        if (app.downloadBytesPerSec + app.uploadBytesPerSec >= notableBytesPerSec) return app;
    }
    return std::nullopt;
}

}  // namespace NetworkCard
