#pragma once
// Why a write into a folder failed, as the file system tells it: what a person can act on.

#include <QString>
#include <cstdint>

namespace platform {

// immutable: the file or its folder is marked immutable or append-only (chattr +i, +a).
enum class WriteFailure { noSpace, readOnly, permission, immutable, other };

// Looks at `folder` after writing `bytes` into it failed: a read-only mount, no room (or no free
// file entry) left for that much, no permission to write the folder; otherwise other. Reads only.
WriteFailure diagnoseWriteFailure(const QString& folder, int64_t bytes);

// Why writing `file` in `folder` failed with the errno value `error` (0 when none is known): the
// kind, and in words what is in the way for a line on stderr ("it is marked immutable", "its
// folder is marked append-only", the folder's owner and mode, the system's own text of an error of
// no other kind), empty where the kind says it all. Reads only.
struct WriteCause {
    WriteFailure failure = WriteFailure::other;
    QString detail;
    bool operator==(const WriteCause&) const = default;
};
WriteCause explainWriteFailure(int error, const QString& file, const QString& folder, int64_t bytes);

}  // namespace platform
