/*
 * Raises the windows of apps and processes over X11, looks up desktop entries and shows files
 * through D-Bus or Qt. The two activate methods differ only in the test they hand to raiseWindows,
 * which lists the window manager's windows, pairs them with process ids, filters them through
 * windowsOfProcesses and sends one activation request per match. Without xcb in the build or an
 * X11 connection at run time, raising answers false. The lookups and file actions do not depend on
 * X11.
 */
#include "platform/desktop/LinuxWorkspace.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/res.h>
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

// A desktop entry "<id>.desktop" in the XDG applications folders.
std::optional<QString> desktopEntry(const QString& id) {
    // Both public lookups come through here, so an identifier is held to the same rule as a name:
    // "a/b" or an empty string gives nothing before any folder is searched.
    if (!isPlainItemName(id)) return std::nullopt;
    const QString path =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QStringLiteral(".desktop"));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

#if QT_CONFIG(xcb)

// xcb hands out replies and errors allocated with malloc, so they must go back through free and
// not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE here means
// that the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The limit of 16384 counts 32-bit units, so at most that many windows are read. The value length
// comes in bytes: 12 bytes are 3 windows. The ids are copied out because the data belongs to the
// reply, which is freed on return. A missing property has format 0 and gives an empty list.
std::vector<xcb_window_t> clientWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 16384), nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<xcb_window_t>(data, data + count);
}

// A reply with its error, if any, taken off the connection so that Qt does not report it.
template <typename T>
Reply<T> take(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    return Reply<T>(reply);
}

// Keeps the cast from producing a negative or zero id: 4294967295 would otherwise become -1.
std::optional<int32_t> validPid(uint32_t pid) {
    if (pid == 0 || pid > 0x7fffffffu) return std::nullopt;
    return static_cast<int32_t>(pid);
}

// Whether the server tells which local process a client is (X-Resource 1.2).
bool knowsClientPids(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    // This must come before the version query, since xcb shuts the whole connection down when a
    // request is sent for an extension the server lacks.
    if (!extension || !extension->present) return false;
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_res_query_version_reply_t> version =
        take(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), &error), error);
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

// The window manager's client windows with their processes: the one each names in _NET_WM_PID,
// else, for a program that sets none, the one the X server saw connect (local clients only).
std::vector<ClientWindow> clientWindowsWithPids(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList,
                                                xcb_atom_t pidAtom) {
    const std::vector<xcb_window_t> ids = clientWindows(c, root, clientList);
    // All requests are sent before the first reply is awaited, so many windows cost about one
    // round trip instead of one each. The cookie at index i belongs to ids[i].
    std::vector<xcb_get_property_cookie_t> asked;
    for (const xcb_window_t window : ids)
        asked.push_back(xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    std::vector<ClientWindow> windows;
    for (size_t i = 0; i < ids.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_get_property_reply_t> reply = take(xcb_get_property_reply(c, asked[i], &error), error);
        std::optional<int32_t> pid;
        // A window without the property answers with format 0, and a value shorter than 4 bytes
        // would be read past its end.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
            pid = validPid(value);
        }
        // Windows without a process id are kept too, so that the second pass can fill them in.
        windows.push_back({ids[i], pid});
    }

    const auto unnamed = [](const ClientWindow& window) { return !window.pid; };
    if (std::none_of(windows.begin(), windows.end(), unnamed) || !knowsClientPids(c)) return windows;
    // Holds pointers into windows, so that vector must not grow or be reordered from here on.
    std::vector<std::pair<ClientWindow*, xcb_res_query_client_ids_cookie_t>> clients;
    for (ClientWindow& window : windows) {
        if (!unnamed(window)) continue;
        // Any resource of a client names the client.
        const xcb_res_client_id_spec_t query{window.id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        clients.emplace_back(&window, xcb_res_query_client_ids(c, 1, &query));
    }
    for (auto& [window, cookie] : clients) {
        xcb_generic_error_t* error = nullptr;
        const Reply<xcb_res_query_client_ids_reply_t> reply = take(xcb_res_query_client_ids_reply(c, cookie, &error), error);
        // A window closed in the meantime gives no reply; it keeps its empty process id and
        // windowsOfProcesses passes over it.
        if (!reply) continue;
        for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            // What each id answers is in its own mask; only the process id is wanted here.
            const xcb_res_client_id_spec_t& answered = it.data->spec;
            if (!(answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
            if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
            window->pid = validPid(*xcb_res_client_id_value_value(it.data));
            break;
        }
    }
    return windows;
}

#endif

}  // namespace

std::vector<RunningApp> LinuxWorkspace::runningApplications() { return apps_.runningApplications(); }

int32_t LinuxWorkspace::currentProcessId() const {
    return static_cast<int32_t>(QCoreApplication::applicationPid());
}

std::vector<uint32_t> windowsOfProcesses(const std::vector<ClientWindow>& windows,
                                         const std::function<bool(int32_t pid)>& belongs) {
    std::vector<uint32_t> chosen;
    // The process id is tested before it is read, so belongs is never asked about a window whose
    // process is unknown.
    for (const ClientWindow& window : windows)
        if (window.pid && belongs(*window.pid)) chosen.push_back(window.id);
    return chosen;
}

bool LinuxWorkspace::activate(const RunningApp& app) {
    // A window belongs to the app when its process is the app's, or a process of the same app unit.
    return raiseWindows([&](int32_t pid) {
        if (pid == app.pid) return true;
        // Two absent identifiers compare equal, so without this line an app that has none would
        // claim the windows of every other app that has none.
        if (!app.bundleIdentifier) return false;
        const std::optional<RunningApp> owner = apps_.appForPid(pid);
        return owner && owner->bundleIdentifier == app.bundleIdentifier;
    });
}

bool LinuxWorkspace::activateProcesses(const std::vector<int32_t>& pids) {
    // Spares the X11 round trips, as an empty list can match no window.
    if (pids.empty()) return false;
    return raiseWindows([&](int32_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); });
}

bool LinuxWorkspace::raiseWindows(const std::function<bool(int32_t pid)>& belongs) {
#if QT_CONFIG(xcb)
    // The interface is null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return false;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    if (clientList == XCB_ATOM_NONE || pidAtom == XCB_ATOM_NONE || activeWindow == XCB_ATOM_NONE) return false;

    const std::vector<ClientWindow> windows = clientWindowsWithPids(c, screen->root, clientList, pidAtom);
    // One request that the server took without an error is enough for true, even if those for
    // other windows failed.
    bool accepted = false;
    for (const uint32_t window : windowsOfProcesses(windows, belongs)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        event.data.data32[0] = 2;  // from a pager: window managers honour it without focus-stealing checks
        event.data.data32[1] = XCB_CURRENT_TIME;
        // The event names the client window but goes to the root window with the substructure
        // masks, which is where a window manager listens for such requests. The checked form lets
        // the next call wait for the server's verdict, where no error is a null pointer.
        const xcb_void_cookie_t cookie = xcb_send_event_checked(
            c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (!error) accepted = true;
    }
    xcb_flush(c);
    return accepted;
#else
    (void)belongs;
    return false;
#endif
}

std::optional<QString> LinuxWorkspace::bundlePathForIdentifier(const QString& identifier) {
    return desktopEntry(identifier);
}

std::optional<QString> LinuxWorkspace::applicationsFolderItem(const QString& name) { return desktopEntry(name); }

bool LinuxWorkspace::revealInFileManager(const QString& path) {
    const QFileInfo info(path);
    // Without this a missing file would still open its parent folder below and count as shown.
    if (!info.exists()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The method takes URIs, not paths, so a space in a file name travels as %20.
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
        // Blocks the calling thread for up to 3 seconds. An error or a timeout falls through to
        // opening the folder.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    // Opens the containing folder, without a selection: for "/home/a/b.txt" that is "/home/a".
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

bool LinuxWorkspace::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

Workspace& liveWorkspace() {
    // Created on the first call and never deleted, so the reference holds until the process ends
    // and no destructor runs at exit. The platform's apps pointer is dereferenced at that first
    // call and must be set by then.
    static LinuxWorkspace* workspace = new LinuxWorkspace(*livePlatform().apps);
    return *workspace;
}

}  // namespace platform
