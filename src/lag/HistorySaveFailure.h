#pragma once
// Why the lag history could not be saved, named so that a person can act on it.

#include "localization/LocalizedText.h"
#include "platform/WriteFailure.h"

#include <QString>

enum class HistorySaveFailure { anotherCopy, noSpace, readOnly, permission, other };

HistorySaveFailure historySaveFailure(platform::WriteFailure failure);

// The line said on stderr once when saving starts failing this way; names the history folder.
QString logLine(HistorySaveFailure failure, const QString& folder);

// What the lag timeline and the report say while it lasts.
LocalizedText storageErrorText(HistorySaveFailure failure);
