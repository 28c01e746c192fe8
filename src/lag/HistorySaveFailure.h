#pragma once
// Why the lag history could not be saved, named so that a person can act on it.

#include "lag/HistoryArchiveFiles.h"
#include "localization/LocalizedText.h"
#include "platform/WriteFailure.h"

#include <QString>
#include <optional>

enum class HistorySaveFailure { anotherCopy, noSpace, readOnly, permission, other };

HistorySaveFailure historySaveFailure(platform::WriteFailure failure);

// The line said on stderr once when saving starts failing this way; names the history folder.
QString logLine(HistorySaveFailure failure, const QString& folder);

// The line said on stderr when the file `name` in `folder` held nothing any more and is written
// afresh; `keptAs`: the name a link leading nowhere was kept under.
QString goneFileLine(GoneFile gone, const QString& folder, const QString& name, const std::optional<QString>& keptAs);

// What the lag timeline and the report say while it lasts.
LocalizedText storageErrorText(HistorySaveFailure failure);
