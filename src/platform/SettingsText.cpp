#include "platform/SettingsText.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::settingsText {

namespace {

const QString folderPrefix = QStringLiteral("vantorix-settings-");

// The user's runtime folder, when it is their own as the XDG rules want it.
QString runtimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime.isEmpty() || ::stat(runtime.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0)
        return {};
    return QFile::decodeName(runtime);
}

// Where a copy goes: the runtime folder, which the system empties, else the settings folder itself
// under a hidden name, so that a kill leaves nothing elsewhere.
QString copyPattern(const QString& settingsFolder) {
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty())
        return runtime + u'/' + folderPrefix + QStringLiteral("XXXXXX");
    return settingsFolder + QStringLiteral("/.") + folderPrefix + QStringLiteral("XXXXXX");
}

// Removes our copies (`prefix` and six characters) in `place` more than `age` ms old.
void removeOlder(const QString& place, const QString& prefix, int64_t age) {
    if (place.isEmpty()) return;  // QDir::tempPath() of a TMPDIR that is gone: not the working folder
    const QRegularExpression ours(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    QDirIterator it(place, {prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (!ours.match(it.fileName()).hasMatch()) continue;
        struct stat info {};
        if (::lstat(QFile::encodeName(it.filePath()).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (std::abs(now - modified) > age) QDir(it.filePath()).removeRecursively();
    }
}

// Text QSettings would read other than it was written: decoding invalid UTF-8 loses bytes.
bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QMap<QString, QVariant> valuesOf(QSettings& settings) {
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) values.insert(key, settings.value(key));
    return values;
}

// The text as a file in a private folder of its own, removed with this object. Each copy has a
// path never used before, so QSettings, which keeps what it read of a path for the process, reads
// every copy afresh.
class Copy {
public:
    Copy(const QByteArray& text, const QString& settingsFolder) : folder_(copyPattern(settingsFolder)) {
        if (!folder_.isValid()) return;
        QFile file(folder_.filePath(QStringLiteral("settings.ini")));
        if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) path_ = file.fileName();
    }
    bool valid() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
};

}  // namespace

std::optional<Values> read(const QByteArray& text, const QString& settingsFolder) {
    if (text.isEmpty()) return Values{};  // nothing to parse: no copy, and no folder needed yet
    const Copy copy(text, settingsFolder);
    if (!copy.valid()) return std::nullopt;
    QSettings settings(copy.path(), QSettings::IniFormat);
    Values read;
    read.values = valuesOf(settings);
    read.damaged = settings.status() == QSettings::FormatError || !validUtf8(text);
    return read;
}

namespace {

// The whole text as QSettings writes it with the changes made.
std::optional<Written> rewrite(const QByteArray& text, const Changes& changes, const QString& settingsFolder) {
    const Copy copy(text, settingsFolder);
    if (!copy.valid()) return std::nullopt;
    Written written;
    {
        QSettings settings(copy.path(), QSettings::IniFormat);
        settings.allKeys();  // read before the changes, which then land on what the text holds
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (*it) settings.setValue(it.key(), **it);
            else settings.remove(it.key());
        }
        settings.sync();
        // FormatError stays from reading damaged text; only a failed write counts.
        if (settings.status() == QSettings::AccessError) return std::nullopt;
        written.values = valuesOf(settings);
    }
    QFile file(copy.path());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    written.text = file.readAll();
    return written;
}

// The line QSettings writes for `key` holding `value`, as the one line of a file of its own.
std::optional<QByteArray> lineFor(const QString& key, const QVariant& value, const QString& settingsFolder) {
    const std::optional<Written> alone = rewrite({}, {{key, value}}, settingsFolder);
    if (!alone) return std::nullopt;
    QList<QByteArray> lines = alone->text.split('\n');
    lines.removeAll(QByteArray());
    if (lines.size() != 2 || lines[0] != "[General]") return std::nullopt;
    return lines[1];
}

// The key a line of the INI text sets, as written: empty for a comment, a section or anything else.
QByteArray keyOf(const QByteArray& line) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('[')) return {};
    const qsizetype equals = trimmed.indexOf('=');
    return equals <= 0 ? QByteArray() : trimmed.left(equals).trimmed();
}

bool isGeneral(const QByteArray& header) {
    const QByteArray name = header.trimmed();
    return name.compare("[General]", Qt::CaseInsensitive) == 0;
}

// `text` with the lines of the changed keys alone replaced, removed or added (at the end of the
// general section, which comes first); nothing where a key cannot be written as one line.
std::optional<QByteArray> spliced(const QByteArray& text, const Changes& changes, const QString& settingsFolder) {
    QList<QByteArray> lines = text.split('\n');
    const bool endsInBreak = text.isEmpty() || text.endsWith('\n');
    if (endsInBreak) lines.removeLast();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        std::optional<QByteArray> line;
        if (*it && !(line = lineFor(it.key(), **it, settingsFolder))) return std::nullopt;
        const QByteArray key = it.key().toUtf8();
        bool general = true;  // keys before any section are general ones
        qsizetype lastOfGeneral = -1;
        qsizetype generalHeader = -1;
        std::vector<qsizetype> found;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray trimmed = lines[i].trimmed();
            if (trimmed.startsWith('[')) {
                general = isGeneral(trimmed);
                if (general && generalHeader < 0) generalHeader = lastOfGeneral = i;
                continue;
            }
            if (!general || keyOf(lines[i]).isEmpty()) continue;
            lastOfGeneral = i;
            if (keyOf(lines[i]) == key) found.push_back(i);
        }
        // The first line keeps its place; any later one for the same key goes.
        for (auto at = found.rbegin(); at != found.rend(); ++at)
            if (!line || *at != found.front()) lines.removeAt(*at);
        if (!line || !found.empty()) {
            if (line) lines[found.front()] = *line;
            continue;
        }
        if (lastOfGeneral >= 0) {
            lines.insert(lastOfGeneral + 1, *line);
        } else {
            // No general section yet: it comes first, before other programs' sections.
            const bool others = std::any_of(lines.begin(), lines.end(), [](const QByteArray& l) { return l.trimmed().startsWith('['); });
            if (others) lines = QList<QByteArray>{"[General]", *line, {}} + lines;
            else lines = lines + QList<QByteArray>{"[General]", *line};
        }
    }
    QByteArray result = lines.join('\n');
    if (!lines.isEmpty()) result += '\n';
    return result;
}

}  // namespace

std::optional<Written> write(const QByteArray& text, const Changes& changes, const QString& settingsFolder) {
    const std::optional<Written> whole = rewrite(text, changes, settingsFolder);
    if (!whole) return std::nullopt;
    const std::optional<Values> before = read(text, settingsFolder);
    if (!before || before->damaged) return whole;
    // Taken only where it reads back as QSettings' own text does: every value, none more.
    if (const std::optional<QByteArray> lines = spliced(text, changes, settingsFolder)) {
        const std::optional<Values> after = read(*lines, settingsFolder);
        const std::optional<Values> own = read(whole->text, settingsFolder);
        if (after && own && !after->damaged && after->values == own->values) return Written{*lines, after->values};
    }
    return whole;
}

void removeLeftovers(const QString& settingsFolder) {
    // A copy of a call going on now is moments old.
    if (const QString runtime = runtimeFolder(); !runtime.isEmpty()) removeOlder(runtime, folderPrefix, 60'000);
    removeOlder(settingsFolder, u'.' + folderPrefix, 60'000);
    // Older versions kept their copy in the temporary folder for the whole run, and one may still
    // run until its update is restarted.
    removeOlder(QDir::tempPath(), folderPrefix, 86'400'000);
}

}  // namespace platform::settingsText
