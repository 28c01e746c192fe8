#pragma once
// Why the lag history could not be saved, named so that a person can act on it.

#include "lag/HistoryArchiveFiles.h"
#include "localization/LocalizedText.h"
#include "platform/OwnFiles.h"
#include "platform/WriteFailure.h"

#include <QString>
#include <optional>

// immutable: the file or its folder is marked immutable or append-only. namesTaken: what stands
// under one of our names cannot be moved aside, every name for a kept copy being taken.
enum class HistorySaveFailure { anotherCopy, noSpace, readOnly, permission, immutable, namesTaken, other };

HistorySaveFailure historySaveFailure(platform::WriteFailure failure);

// Why saving fails, for a person to act on: the file `name` in `folder` (or, with no name, the
// folder itself) and the reason, with `detail` (platform::WriteCause) where it says more.
QString failureReason(HistorySaveFailure failure, const QString& folder, const QString& name,
                      const QString& detail = {});
// The line said on stderr once when saving starts failing this way.
QString logLine(HistorySaveFailure failure, const QString& folder, const QString& name, const QString& detail = {});

// The line said on stderr when the file `name` in `folder` could not be used and is written afresh:
// what had the name (nothing, a file that cannot be read, a link, a pipe …), the name it was kept
// under, and whether what the file held is lost. For a file, `problem` says what was wrong with it
// ("cannot be written: it belongs to root, mode 0644"); "cannot be read" when empty.
QString setAsideLine(platform::Occupant found, const QString& folder, const QString& name,
                     const std::optional<QString>& keptAs, bool lost, const QString& problem = {});

// What the lag timeline and the report say while it lasts.
LocalizedText storageErrorText(HistorySaveFailure failure);
