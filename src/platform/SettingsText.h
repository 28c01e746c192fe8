#pragma once
// The settings file's INI text, read and written by QSettings. QSettings works only on a file of
// its own (on the real file it would open a pipe, write through a link and leave a lock file
// beside it), so each call hands it a copy of the text in a private folder that lives only for the
// call: in the user's runtime folder (XDG_RUNTIME_DIR, which the system empties), else hidden in
// the settings folder itself. Any thread.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

namespace platform::settingsText {

struct Values {
    QMap<QString, QVariant> values;
    bool damaged = false;  // not INI or not UTF-8 throughout: what was read is what could be
};
// Nothing when no private folder could be made. `settingsFolder` holds the settings file.
std::optional<Values> read(const QByteArray& text, const QString& settingsFolder);

// A value to store, or nothing to remove the key.
using Changes = QMap<QString, std::optional<QVariant>>;
struct Written {
    QByteArray text;
    QMap<QString, QVariant> values;  // as a later read of the text gives them
};
// `text` with `changes` made and everything else kept; nothing when it could not be worked out.
// Only the lines of the changed keys change: every other line (comments, order, spacing, keys of
// other programs) stays as it was, byte for byte. Text that could not be read in full, or whose
// lines QSettings would read otherwise once changed that way, is written out whole by QSettings.
std::optional<Written> write(const QByteArray& text, const Changes& changes, const QString& settingsFolder);

// Removes the private folders of processes that ended before their call did (killed), in the
// runtime or the settings folder, once a minute old, and those older versions kept in the
// temporary folder for a whole run, once a day old.
void removeLeftovers(const QString& settingsFolder);

}  // namespace platform::settingsText
