/*
 * Finds the desktop application a process belongs to, from the systemd unit in its cgroup path and
 * the .desktop file the unit name points at. Unit membership comes from one walk of the cgroup
 * tree or from each process's own cgroup file, as walkPays decides. Both ways end in publish,
 * which resolves the names, replaces units_ and tells the listeners when the set of apps changed.
 * appForPid answers from units_ while that still holds and scans again otherwise. mutex_ is held
 * for short accesses to the stored state, not while files are read or listeners are notified.
 */
#include "platform/linux/LinuxAppRegistry.h"

#include "platform/linux/ProcText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unordered_map>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
        // An escape needs three characters after the backslash: in "a\x2" i is 1 and i + 3 is 4,
        // the size, so the name is refused instead of being read past its end.
        if (i + 3 >= s.size()) return std::nullopt;
        if (s[i + 1] != 'x') return std::nullopt;
        const int hi = hexDigit(s[i + 2]);
        const int lo = hexDigit(s[i + 3]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "\x2d" gives 2 * 16 + 13 = 45, a dash.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
    }
    // Decoded only when all bytes are in, as one character may span several escapes: "\xc3\xa9" is
    // a single é. Invalid UTF-8 refuses the whole name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The id becomes part of a file path in resolve, so a slash or ".." would lead out of the
// application folders. It has to be tested after unescaping, because "\x2f" turns into a slash
// only there.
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
        // The last dash is the one before the random part; earlier ones belong to the launcher or
        // the id. A scope without such a part is refused.
        const size_t dash = name.rfind('-');
        if (dash == std::string_view::npos || !isRandomSuffix(name.substr(dash + 1))) return {};
        return name.substr(0, dash);
    }
    if (name.ends_with(kService)) {
        name.remove_suffix(kService.size());
        // Without an '@' find returns npos and the whole name is kept.
        return name.substr(0, name.find('@'));
    }
    return {};
}

// A looser test than unitBody, as the random part is not checked: a unit that passes may still
// give no ids, and then stays in the unit map without an app.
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
        // A backslash at the very end has no partner and stands for itself.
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
            // An unknown escape keeps both its characters.
            default: out.push_back('\\'); out.push_back(v[i]); break;
        }
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

// Ids to try, longest first: the body "gnome-org.gnome.Maps" gives itself, then "org.gnome.Maps".
// The name does not tell where a launcher prefix ends, so resolve tests each one against the files
// that exist.
std::vector<QString> candidateIds(std::string_view unitName) {
    std::vector<QString> ids;
    // Longer is no unit name the kernel could hold in a cgroup path.
    if (unitName.size() > kMaxUnitName) return ids;
    const std::string_view body = unitBody(unitName);
    if (body.empty()) return ids;
    // The whole body first, then with one more launcher-like prefix dropped each time.
    size_t from = 0;
    for (int tries = 0; tries < kMaxCandidates; ++tries) {
        // The cut is made on the still escaped text, so a dash written as "\x2d" is no place to
        // split. An id that does not decode is left out, and the shorter ones are still tried.
        if (auto id = unescape(body.substr(from)); id && acceptableId(*id)) ids.push_back(*id);
        const size_t dash = body.find('-', from);
        if (dash == std::string_view::npos) break;
        from = dash + 1;
    }
    return ids;
}

// Returns the first path whose last component looks like an app unit, or an empty string. A
// process in a cgroup below the unit does not count; walkCgroups keeps the same rule, so paths
// from both ways can serve as the same map keys.
std::string appUnitPath(std::string_view cgroupText) {
    while (!cgroupText.empty()) {
        const size_t nl = cgroupText.find('\n');
        std::string_view line = cgroupText.substr(0, nl);
        cgroupText.remove_prefix(nl == std::string_view::npos ? cgroupText.size() : nl + 1);
        // "hierarchy-ID:controllers:path"; the path may itself hold ':'.
        const size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        // The controllers may be empty: in "0::/a/app-x-1.scope" the colons are at 1 and 2 and the
        // path starts at 3.
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view path = line.substr(second + 1);
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) continue;
        if (looksLikeAppUnit(path.substr(slash + 1))) return std::string(path);
    }
    return {};
}

namespace {

// mountinfo's escapes: "\ooo" is the byte with that octal value.
std::string unescapeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto octal = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '7'; };
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits
        // after it is copied as it stands.
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string_view> splitOn(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    // The loop also runs at s.size(), so empty parts are kept and field positions stay right: "a,"
    // gives "a" and "". The parts are views into s and must not outlive its text.
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find(separator, at), s.size());
        parts.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace

// Picks the hierarchy that holds systemd's units. Where both kinds are mounted, the v1 hierarchy
// named systemd wins over cgroup2 whatever their order in the text; within a kind the first mount
// counts.
std::optional<CgroupMount> cgroupMount(std::string_view mountinfo) {
    std::optional<CgroupMount> systemdV1, v2;
    for (const std::string_view line : splitOn(mountinfo, '\n')) {
        // "id parent major:minor root mount-point options [optional fields] - type source super-options"
        const size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const auto head = splitOn(line.substr(0, dash), ' ');
        const auto tail = splitOn(line.substr(dash + 3), ' ');
        if (head.size() < 5 || tail.size() < 3 || head[3].empty() || head[4].empty()) continue;
        // Unescaped only after the split: a space in a mount point would otherwise cut the field
        // in two.
        CgroupMount mount{unescapeOctal(head[4]), unescapeOctal(head[3])};
        if (tail[0] == "cgroup2" && !v2) v2 = std::move(mount);
        if (tail[0] == "cgroup" && !systemdV1) {
            const auto options = splitOn(tail[2], ',');
            if (std::find(options.begin(), options.end(), "name=systemd") != options.end()) systemdV1 = std::move(mount);
        }
    }
    return systemdV1 ? systemdV1 : v2;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, const QString& locale) {
    // "de_AT.UTF-8@euro" gives noModifier "de_AT" and language "de", so the keys are Name[de_AT],
    // Name[de] and Name.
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
            // Later groups, such as those of actions, may carry their own Name, which must not
            // stand in for the application's.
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
            // Only the exact word "true" hides the entry, and a later NoDisplay line replaces an
            // earlier one.
            entry.noDisplay = value == "true";
            continue;
        }
        for (size_t i = 0; i < nameKeys.size(); ++i) {
            // The first line of a key wins. Each name goes to the slot of its key, so the order of
            // lines in the file does not affect which language is chosen.
            if (key == nameKeys[i] && !names[i]) names[i] = unescapeValue(value);
        }
    }
    // Without the group the text is no desktop entry. With the group but no Name it still is one,
    // and NoDisplay counts.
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

constexpr size_t kMaxMountinfo = 1024 * 1024;
constexpr size_t kMaxCgroupProcs = 4 * 1024 * 1024;
// Deeper cgroup trees than this are no systemd layout.
constexpr int kMaxCgroupDepth = 32;
// The first walk of the cgroup tree is tried from this many processes on; later ones when the
// processes outnumber twice the folders the last walk opened (a folder costs about two cgroup files).
constexpr size_t kFirstWalkFrom = 256;

// Absent when the file cannot be opened or read. A text longer than cap is cut at cap, not
// refused.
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
            // A short read is the end of a file, and of a one-record /proc text: no second call to learn it.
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

// Adds the processes of every app unit at or below the open folder `dirFd` (whose cgroup path is
// `path`) to `members`, and the folders opened to `dirs`. Takes `dirFd`. False when part of the tree
// could not be read (a cgroup removed meanwhile is no loss): a partial walk would lose apps.
bool walkCgroups(int dirFd, std::string& path, int depth, std::unordered_map<int32_t, std::string>& members,
                 size_t& dirs) {
    // On success the stream owns dirFd and closedir closes it; on failure it is still ours to
    // close.
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return false;
    }
    ++dirs;
    bool complete = true;
    if (linuxapps::looksLikeAppUnit(std::string_view(path).substr(path.rfind('/') + 1))) {
        if (const auto procs = procfs::readWhole(::dirfd(dir), "cgroup.procs", kMaxCgroupProcs)) {
            std::string_view rest = *procs;
            while (!rest.empty()) {
                const size_t nl = std::min(rest.find('\n'), rest.size());
                int32_t pid = 0;
                const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + nl, pid);
                // The whole line must be a positive number. If a process moved between units
                // during the walk and is listed twice, emplace keeps the path found first.
                if (ec == std::errc() && ptr == rest.data() + nl && pid > 0) members.emplace(pid, path);
                rest.remove_prefix(std::min(nl + 1, rest.size()));
            }
        } else {
            struct stat st;
            // The read failed. That is no loss if the file itself is gone with its cgroup; any
            // other reason makes the walk incomplete.
            complete = ::fstatat(::dirfd(dir), "cgroup.procs", &st, 0) != 0 && errno == ENOENT;
        }
    }
    // readdir returns null at the end and on an error alike, and only errno tells them apart. So
    // it is cleared before the loop and again after each child, whose calls may have set it.
    errno = 0;
    while (complete) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) || name == "." || name == "..") continue;
        const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            // Removed since it was listed; a file where DT_UNKNOWN left it open.
            complete = errno == ENOENT || errno == ENOTDIR;
        } else if (depth >= kMaxCgroupDepth) {
            ::close(child);
            complete = false;
        } else {
            // One string serves the whole walk: the child's name is appended for the call and cut
            // off again, so the next sibling starts from this folder's path.
            const size_t size = path.size();
            path.append("/").append(name);
            complete = walkCgroups(child, path, depth + 1, members, dirs);
            path.resize(size);
        }
        errno = 0;
    }
    ::closedir(dir);
    return complete;
}

// With the root "/tmp/t", "/usr/share" becomes "/tmp/t/usr/share"; cleanPath removes the doubled
// slash. An empty root or "/" leaves the folder where it is.
QString underRoot(const std::filesystem::path& root, const QString& dir) {
    const QString r = QString::fromStdString(root.lexically_normal().string());
    if (r.isEmpty() || r == u"/") return QDir::cleanPath(dir);
    return QDir::cleanPath(r + u'/' + dir);
}

// The result has to end in exactly "/proc", since unitMembers cuts five characters off to get the
// root back.
std::string procDirOf(const std::filesystem::path& root) {
    std::string r = root.lexically_normal().string();
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r == "/" ? std::string("/proc") : r + "/proc";
}

// Without a slash npos + 1 wraps to 0, so the whole text is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

LinuxAppRegistry::LinuxAppRegistry(const std::filesystem::path& root, std::optional<QStringList> dataDirs,
                                   QString locale)
    : procDir_(procDirOf(root)), locale_(std::move(locale)) {
    // The order is the order of precedence in resolve. A given list replaces the standard folders
    // even when it is empty.
    const QStringList dirs =
        dataDirs ? *dataDirs : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& dir : dirs) {
        if (dir.isEmpty()) continue;
        const QString applications = underRoot(root, dir + QStringLiteral("/applications"));
        if (!applicationDirs_.contains(applications)) applicationDirs_.push_back(applications);
    }
}

// Ascending, which scan() relies on. Empty when the folder cannot be opened. A name counts only if
// from_chars uses all of it, so "self" is passed over.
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

// Empty both when the process is gone and when it is in no app unit; callers treat the two alike.
std::string LinuxAppRegistry::unitPathOf(int32_t pid) const {
    const auto text = readSmallFile(procDir_ + '/' + std::to_string(pid) + "/cgroup", kMaxCgroupFile);
    return text ? linuxapps::appUnitPath(*text) : std::string();
}

std::optional<linuxapps::DesktopEntry> LinuxAppRegistry::desktopEntry(const QString& path) {
    // Time and size are taken before the text is read. If the file changes in between, the older
    // stamp is stored, no longer matches, and the next look-up reads the file again.
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    {
        // The lock is let go before reading and parsing, so two threads may parse the same file at
        // once; the later one's result stays in the cache.
        std::lock_guard lock(mutex_);
        auto it = entryCache_.find(path);
        if (it != entryCache_.end() && it->second.modified == modified && it->second.size == size)
            return it->second.entry;
    }
    const auto text = readSmallFile(path.toStdString(), kMaxDesktopFile);
    std::optional<linuxapps::DesktopEntry> entry;
    if (text) entry = linuxapps::parseDesktopEntry(*text, locale_);
    std::lock_guard lock(mutex_);
    // An absent result is stored too, so a file that is no desktop entry is not parsed again until
    // it changes.
    entryCache_[path] = CachedEntry{modified, size, entry};
    return entry;
}

// Ids are the outer loop: a longer id found in a late folder beats a shorter one in an early
// folder. The app's pid is not filled here, as one unit name may stand for several units; publish
// sets it.
std::optional<RunningApp> LinuxAppRegistry::resolve(std::string_view unitName) {
    for (const QString& id : linuxapps::candidateIds(unitName)) {
        for (const QString& dir : applicationDirs_) {
            const QString path = dir + u'/' + id + QStringLiteral(".desktop");
            if (!QFileInfo(path).isFile()) continue;
            // The first folder holding the id decides, as XDG lookups do; a file there that is no
            // desktop entry names no app.
            const auto entry = desktopEntry(path);
            // Leaves the folder loop only; the next shorter id is still tried.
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

// Absent rather than partial when the tree cannot be found or fully read, so callers fall back to
// asking process by process.
std::optional<LinuxAppRegistry::Members> LinuxAppRegistry::unitMembers() {
    const auto mountinfo = procfs::readWhole(AT_FDCWD, (procDir_ + "/self/mountinfo").c_str(), kMaxMountinfo);
    const auto mount = mountinfo ? linuxapps::cgroupMount(*mountinfo) : std::nullopt;
    if (!mount) return std::nullopt;
    // procDir_ is "<root>/proc": the mount point lies under the same root.
    const std::string top = procDir_.substr(0, procDir_.size() - 5) + mount->mountPoint;
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Members members;
    // walkCgroups puts a slash before each name, so a root of "/" must become empty. Otherwise the
    // paths would begin with "//" and not match those from the processes' own cgroup files.
    std::string path = mount->root == "/" ? std::string() : mount->root;
    size_t dirs = 0;
    const bool complete = walkCgroups(fd, path, 0, members, dirs);
    // Kept after an incomplete walk too; the count then covers just the folders opened before it
    // stopped.
    lastWalkDirs_ = dirs;
    if (!complete) return std::nullopt;
    return members;
}

bool LinuxAppRegistry::walkPays(size_t processes) const {
    const size_t dirs = lastWalkDirs_;
    // After a walk of 150 folders the next one is taken from 300 processes on; with no folder
    // counted yet, from 256.
    return processes >= (dirs == 0 ? kFirstWalkFrom : 2 * dirs);
}

LinuxAppRegistry::UnitMap LinuxAppRegistry::scan() {
    // Listed even if the walk is taken, because the number of processes decides between the two
    // ways.
    const std::vector<int32_t> pids = listPids();
    if (walkPays(pids.size()))
        if (const auto members = unitMembers()) return scan(*members);
    std::map<std::string, int32_t> lowest;
    for (const int32_t pid : pids) {
        std::string path = unitPathOf(pid);
        if (!path.empty()) lowest.emplace(std::move(path), pid);  // PIDs ascend: the first one is the lowest
    }
    return publish(lowest);
}

LinuxAppRegistry::UnitMap LinuxAppRegistry::scan(const Members& members) {
    std::map<std::string, int32_t> lowest;
    for (const auto& [pid, path] : members) {
        const auto [it, added] = lowest.emplace(path, pid);
        // The members come in no order, so the lowest PID is worked out here: 40 and then 12
        // leaves 12.
        if (!added) it->second = std::min(it->second, pid);
    }
    return publish(lowest);
}

// Turns unit paths with their lowest PIDs into the stored state, and returns a copy of it. Units
// without an app are kept as well, so appForPid can answer "no app" for them without another scan.
LinuxAppRegistry::UnitMap LinuxAppRegistry::publish(const std::map<std::string, int32_t>& lowest) {
    UnitMap units;
    std::map<std::string, std::optional<RunningApp>> byName;  // one lookup per unit name
    for (const auto& [path, pid] : lowest) {
        const std::string name = lastComponent(path);
        auto known = byName.find(name);
        if (known == byName.end()) known = byName.emplace(name, resolve(name)).first;
        Unit unit{pid, known->second};
        // Set on this unit's own copy: units of the same name share one looked-up app but have
        // different main processes.
        if (unit.app) unit.app->pid = pid;
        units.emplace(path, std::move(unit));
    }

    // An app is told apart by main PID and id. If the lowest process of a unit exits while others
    // live on, the pair changes and listeners are notified; a new display name alone changes
    // nothing.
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
        // Moved only after the comparison above has used it.
        lastApps_ = std::move(current);
    }
    // Called with the lock released, as a listener that asks this registry something would
    // otherwise block on mutex_. Any look-up that leads to a scan can get here.
    if (changed) listeners_.notifyAll();
    return units;
}

std::vector<RunningApp> LinuxAppRegistry::runningApplications() {
    std::vector<RunningApp> apps;
    // scan() returns its own map, so moving the apps out leaves units_ whole.
    for (auto& [path, unit] : scan()) {
        if (unit.app) apps.push_back(std::move(*unit.app));
    }
    // The units are ordered by path, so the apps need sorting by PID.
    std::sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) { return a.pid < b.pid; });
    return apps;
}

std::vector<std::optional<RunningApp>> LinuxAppRegistry::appsForPids(const std::vector<int32_t>& pids) {
    // One slot for each PID asked for, in the same order; it stays absent where there is no app.
    std::vector<std::optional<RunningApp>> apps(pids.size());
    // Here the number of PIDs asked for is weighed against the walk, not the number running. A
    // walk also goes through publish, so it refreshes units_ and may notify listeners.
    if (walkPays(pids.size())) {
        if (const auto members = unitMembers()) {
            const UnitMap units = scan(*members);
            for (size_t i = 0; i < pids.size(); ++i) {
                const auto member = members->find(pids[i]);
                if (member == members->end()) continue;
                if (const auto unit = units.find(member->second); unit != units.end()) apps[i] = unit->second.app;
            }
            return apps;
        }
    }
    // Unit paths already checked in this batch: ten PIDs of one unit then need at most one read of
    // its main process's cgroup file for the check, not ten.
    std::set<std::string> confirmed;
    for (size_t i = 0; i < pids.size(); ++i) apps[i] = appForPid(pids[i], &confirmed);
    return apps;
}

std::optional<RunningApp> LinuxAppRegistry::appForPid(int32_t pid) { return appForPid(pid, nullptr); }

std::optional<RunningApp> LinuxAppRegistry::appForPid(int32_t pid, std::set<std::string>* confirmed) {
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
    // The stored unit holds if its main PID is not above the asked one and is still in the unit.
    // With main 100, asking for 90 forces a scan, as 90 is now lower. Asking for 100 needs no more
    // checks, its path having just been read; asking for 105 reads the path of 100 unless this
    // batch has confirmed it.
    const bool fresh = known && known->mainPid <= pid &&
                       (known->mainPid == pid || (confirmed && confirmed->count(path)) ||
                        unitPathOf(known->mainPid) == path);
    if (!fresh) {
        const UnitMap units = scan();
        auto it = units.find(path);
        // The process may have left the unit, or the unit ended, between reading its path and the
        // scan.
        if (it == units.end()) return std::nullopt;
        known = it->second;
    }
    // Right after a scan as well: the main process has just been seen in the unit.
    if (confirmed) confirmed->insert(path);
    return known->app;
}

std::optional<RunningApp> LinuxAppRegistry::application(int32_t pid) {
    auto app = appForPid(pid);
    // Only the main process stands for the app. With main 100, asking for 100 gives the app and
    // asking for 105 in the same unit gives nothing, though appForPid answers both.
    if (app && app->pid == pid) return app;
    return std::nullopt;
}

AppRegistry::ListenerToken LinuxAppRegistry::addLaunchOrExitListener(Listener listener) {
    return listeners_.add(std::move(listener));
}

void LinuxAppRegistry::removeListener(ListenerToken token) { listeners_.remove(token); }

}  // namespace platform
