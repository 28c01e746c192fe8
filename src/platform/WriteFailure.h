#pragma once
// Why a write into a folder failed, as the file system tells it: what a person can act on.

#include <QString>
#include <cstdint>

namespace platform {

enum class WriteFailure { noSpace, readOnly, permission, other };

// Looks at `folder` after writing `bytes` into it failed: a read-only mount, no room (or no free
// file entry) left for that much, no permission to write the folder; otherwise other. Reads only.
WriteFailure diagnoseWriteFailure(const QString& folder, int64_t bytes);

}  // namespace platform
