#pragma once
// Fills a table entry's placeholders. Table entries come from files, so this never hands them to
// printf: it understands "%@", "%N$@", "%%" and "%f"/"%.Nf" (optionally positional) and nothing else.

#include "localization/LocalizedText.h"

#include <QLocale>
#include <QString>
#include <vector>

namespace localization {

// A placeholder without an argument, of the wrong kind (a text for "%f", a number for "%@") or of a
// conversion not understood here ("%d", "%s", "%n", widths, flags) is left as written. Each
// sequential placeholder takes the next argument whether or not it is used; positional ones do not
// move that count. Arguments nobody asks for are ignored.
QString formatLocalized(const QString& format, const std::vector<LocalizedArg::FormatValue>& args,
                        const QLocale& locale);

}  // namespace localization
