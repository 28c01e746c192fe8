#include "platform/linux/LinuxAppRegistry.h"

#include "platform/linux/ProcText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace linuxapps {

namespace {

constexpr std::string_view kPrefix = "app-";
constexpr std::string_view kScope = ".scope";
constexpr std::string_view kService = ".service";
constexpr size_t kMaxUnitName = 255;  // a cgroup directory name
// Launcher prefixes are a word or two; ids split at more dashes than this are no real ids.
constexpr int kMaxCandidates = 16;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// systemd's unit-name escaping: "\xNN" is the byte NN, everything else stands for itself.
std::optional<QString> unescape(std::string_view s) {
    std::string bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            bytes.push_back(s[i]);
            continue;
        }
        if (i + 3 >= s.size()) return std::nullopt;
        if (s[i + 1] != 'x') return std::nullopt;
        const int hi = hexDigit(s[i + 2]);
        const int lo = hexDigit(s[i + 3]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool acceptableId(const QString& id) {
    if (id.isEmpty() || id.contains(u'/') || id.contains(u"..")) return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

bool isRandomSuffix(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// The unit name without "app-", the type and the random part or instance; empty when not an app unit.
std::string_view unitBody(std::string_view name) {
    if (!name.starts_with(kPrefix)) return {};
    name.remove_prefix(kPrefix.size());
    if (name.ends_with(kScope)) {
        name.remove_suffix(kScope.size());
        const size_t dash = name.rfind('-');
        if (dash == std::string_view::npos || !isRandomSuffix(name.substr(dash + 1))) return {};
        return name.substr(0, dash);
    }
    if (name.ends_with(kService)) {
        name.remove_suffix(kService.size());
        return name.substr(0, name.find('@'));
    }
    return {};
}

bool looksLikeAppUnit(std::string_view name) {
    return name.starts_with(kPrefix) && (name.ends_with(kScope) || name.ends_with(kService));
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Desktop-entry string escapes: \s \n \t \r \\.
QString unescapeValue(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out.push_back(v[i]);
            continue;
        }
        switch (v[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default: out.push_back('\\'); out.push_back(v[i]); break;
        }
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

std::vector<QString> candidateIds(std::string_view unitName) {
    std::vector<QString> ids;
    // Longer is no unit name the kernel could hold in a cgroup path.
    if (unitName.size() > kMaxUnitName) return ids;
    const std::string_view body = unitBody(unitName);
    if (body.empty()) return ids;
    // The whole body first, then with one more launcher-like prefix dropped each time.
    size_t from = 0;
    for (int tries = 0; tries < kMaxCandidates; ++tries) {
        if (auto id = unescape(body.substr(from)); id && acceptableId(*id)) ids.push_back(*id);
        const size_t dash = body.find('-', from);
        if (dash == std::string_view::npos) break;
        from = dash + 1;
    }
    return ids;
}

std::string appUnitPath(std::string_view cgroupText) {
    while (!cgroupText.empty()) {
        const size_t nl = cgroupText.find('\n');
        std::string_view line = cgroupText.substr(0, nl);
        cgroupText.remove_prefix(nl == std::string_view::npos ? cgroupText.size() : nl + 1);
        // "hierarchy-ID:controllers:path"; the path may itself hold ':'.
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view path = line.substr(second + 1);
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) continue;
        if (looksLikeAppUnit(path.substr(slash + 1))) return std::string(path);
    }
    return {};
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const QString& locale) {
    const QString noModifier = locale.section(u'@', 0, 0).section(u'.', 0, 0);
    const QString language = noModifier.section(u'_', 0, 0);
    // Best first; the default Name last.
    std::vector<std::string> nameKeys;
    if (!noModifier.isEmpty() && noModifier != u"C" && noModifier != u"POSIX") {
        nameKeys.push_back("Name[" + noModifier.toStdString() + "]");
        if (language != noModifier) nameKeys.push_back("Name[" + language.toStdString() + "]");
    }
    nameKeys.push_back("Name");
    std::vector<std::optional<QString>> names(nameKeys.size());

    bool inGroup = false;
    bool sawGroup = false;
    DesktopEntry entry;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = trimBlanks(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (inGroup) break;  // the group is over
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimBlanks(line.substr(0, eq));
        const std::string_view value = trimBlanks(line.substr(eq + 1));
        if (key == "NoDisplay") {
            entry.noDisplay = value == "true";
            continue;
        }
        for (size_t i = 0; i < nameKeys.size(); ++i) {
            if (key == nameKeys[i] && !names[i]) names[i] = unescapeValue(value);
        }
    }
    if (!sawGroup) return std::nullopt;
    for (auto& name : names) {
        if (name) {
            entry.name = procfs::oneLine(std::move(*name));
            break;
        }
    }
    return entry;
}

}  // namespace linuxapps

namespace {

// Desktop files are small; anything bigger is not one we want to parse.
constexpr size_t kMaxDesktopFile = 256 * 1024;
constexpr size_t kMaxCgroupFile = 64 * 1024;

std::optional<std::string> readSmallFile(const std::string& path, size_t cap) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    bool ok = true;
    while (text.size() < cap) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::min(static_cast<size_t>(n), cap - text.size()));
            // A short read is the end of a file, and of a /proc text: no second call to learn it.
            if (static_cast<size_t>(n) < sizeof buffer) break;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

QString underRoot(const std::filesystem::path& root, const QString& dir) {
    const QString r = QString::fromStdString(root.lexically_normal().string());
    if (r.isEmpty() || r == u"/") return QDir::cleanPath(dir);
    return QDir::cleanPath(r + u'/' + dir);
}

std::string procDirOf(const std::filesystem::path& root) {
    std::string r = root.lexically_normal().string();
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r == "/" ? std::string("/proc") : r + "/proc";
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

LinuxAppRegistry::LinuxAppRegistry(const std::filesystem::path& root, std::optional<QStringList> dataDirs,
                                   QString locale)
    : procDir_(procDirOf(root)), locale_(std::move(locale)) {
    const QStringList dirs =
        dataDirs ? *dataDirs : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& dir : dirs) {
        if (dir.isEmpty()) continue;
        const QString applications = underRoot(root, dir + QStringLiteral("/applications"));
        if (!applicationDirs_.contains(applications)) applicationDirs_.push_back(applications);
    }
}

std::vector<int32_t> LinuxAppRegistry::listPids() const {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(procDir_.c_str());
    if (dir == nullptr) return pids;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        int32_t pid = 0;
        const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec == std::errc() && ptr == name.data() + name.size() && pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string LinuxAppRegistry::unitPathOf(int32_t pid) const {
    const auto text = readSmallFile(procDir_ + '/' + std::to_string(pid) + "/cgroup", kMaxCgroupFile);
    return text ? linuxapps::appUnitPath(*text) : std::string();
}

std::optional<linuxapps::DesktopEntry> LinuxAppRegistry::desktopEntry(const QString& path) {
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    {
        std::lock_guard lock(mutex_);
        auto it = entryCache_.find(path);
        if (it != entryCache_.end() && it->second.modified == modified && it->second.size == size)
            return it->second.entry;
    }
    const auto text = readSmallFile(path.toStdString(), kMaxDesktopFile);
    std::optional<linuxapps::DesktopEntry> entry;
    if (text) entry = linuxapps::parseDesktopEntry(*text, locale_);
    std::lock_guard lock(mutex_);
    entryCache_[path] = CachedEntry{modified, size, entry};
    return entry;
}

std::optional<RunningApp> LinuxAppRegistry::resolve(std::string_view unitName) {
    for (const QString& id : linuxapps::candidateIds(unitName)) {
        for (const QString& dir : applicationDirs_) {
            const QString path = dir + u'/' + id + QStringLiteral(".desktop");
            if (!QFileInfo(path).isFile()) continue;
            // The first folder holding the id decides, as XDG lookups do; a file there that is no
            // desktop entry names no app.
            const auto entry = desktopEntry(path);
            if (!entry) break;
            RunningApp app;
            app.localizedName = entry->name;
            app.bundlePath = path;
            app.bundleIdentifier = id;
            app.activationPolicy = entry->noDisplay ? ActivationPolicy::accessory : ActivationPolicy::regular;
            return app;
        }
    }
    return std::nullopt;
}

LinuxAppRegistry::UnitMap LinuxAppRegistry::scan() {
    UnitMap units;
    std::map<std::string, std::optional<RunningApp>> byName;  // one lookup per unit name
    for (const int32_t pid : listPids()) {
        std::string path = unitPathOf(pid);
        if (path.empty() || units.count(path)) continue;  // PIDs ascend: the first one is the lowest
        const std::string name = lastComponent(path);
        auto known = byName.find(name);
        if (known == byName.end()) known = byName.emplace(name, resolve(name)).first;
        Unit unit{pid, known->second};
        if (unit.app) unit.app->pid = pid;
        units.emplace(std::move(path), std::move(unit));
    }

    std::set<std::pair<int32_t, QString>> current;
    for (const auto& [path, unit] : units) {
        if (unit.app) current.emplace(unit.mainPid, unit.app->bundleIdentifier.value_or(QString()));
    }
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        units_ = units;
        // The first scan sets the baseline: nothing launched or exited yet.
        changed = lastApps_ && *lastApps_ != current;
        lastApps_ = std::move(current);
    }
    if (changed) listeners_.notifyAll();
    return units;
}

std::vector<RunningApp> LinuxAppRegistry::runningApplications() {
    std::vector<RunningApp> apps;
    for (auto& [path, unit] : scan()) {
        if (unit.app) apps.push_back(std::move(*unit.app));
    }
    std::sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) { return a.pid < b.pid; });
    return apps;
}

std::optional<RunningApp> LinuxAppRegistry::appForPid(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string path = unitPathOf(pid);
    if (path.empty()) return std::nullopt;

    // The last scan answers while its main process is still the lowest one in the unit; PIDs only
    // grow, so any other process of the unit found since has a higher PID.
    std::optional<Unit> known;
    {
        std::lock_guard lock(mutex_);
        if (auto it = units_.find(path); it != units_.end()) known = it->second;
    }
    const bool fresh = known && known->mainPid <= pid &&
                       (known->mainPid == pid || unitPathOf(known->mainPid) == path);
    if (!fresh) {
        const UnitMap units = scan();
        auto it = units.find(path);
        if (it == units.end()) return std::nullopt;
        known = it->second;
    }
    return known->app;
}

std::optional<RunningApp> LinuxAppRegistry::application(int32_t pid) {
    auto app = appForPid(pid);
    if (app && app->pid == pid) return app;
    return std::nullopt;
}

AppRegistry::ListenerToken LinuxAppRegistry::addLaunchOrExitListener(Listener listener) {
    return listeners_.add(std::move(listener));
}

void LinuxAppRegistry::removeListener(ListenerToken token) { listeners_.remove(token); }

}  // namespace platform
