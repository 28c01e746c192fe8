#pragma once
// Events read from a file, made comparable between two readers: an event without a readable id gets
// a random one, which is set to the nil id on both sides.

#include "lag/LagEvent.h"

#include <optional>
#include <vector>

namespace lagtest {

inline std::optional<std::vector<LagEvent>> comparable(std::optional<std::vector<LagEvent>> events) {
    if (events)
        for (LagEvent& event : *events)
            if (event.id.version() == QUuid::Random) event.id = QUuid();
    return events;
}

}  // namespace lagtest
