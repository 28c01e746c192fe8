#pragma once
// Where the engine's defaults come from on Linux: the user's preferred languages and the folder
// holding the "<code>.lproj" tables.

#include <QString>
#include <QStringList>
#include <optional>

namespace localization {

// Locale names as language tags: "_" becomes "-", codeset and modifier dropped ("de_DE.UTF-8@euro"
// is "de-DE"); "C" and "POSIX" are no language and are skipped.
QStringList normalizeLanguageTags(const QStringList& names);

// The system's preferred languages, most preferred first, read anew at each call.
QStringList systemPreferredLanguages();

// Where the resources of an executable in `applicationDir` may be, in lookup order: beside it,
// <appDir>/resources (the build tree copies them there), then <appDir>/../share/vantorix/resources
// (an install). None for an unknown or relative folder: the working directory never counts.
QStringList resourceDirectoryCandidates(const QString& applicationDir);
// The first of those that exists. Absent when there is none.
std::optional<QString> findResourceDirectory(const QString& applicationDir);
// The same for the running executable.
std::optional<QString> findResourceDirectory();

}  // namespace localization
