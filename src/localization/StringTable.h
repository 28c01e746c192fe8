#pragma once
// String tables ("Localizable.strings"): the classic text form and the XML property-list form.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace localization {

using StringTable = QHash<QString, QString>;

// Absent when the data is neither form, is malformed, or holds anything but text keys and values.
std::optional<StringTable> parseStringTable(const QByteArray& data);

// The table in <directory>/<code>.lproj/Localizable.strings; empty when missing or unreadable.
StringTable readStringTableFile(const QString& path);

}  // namespace localization
