// Bringing windows forward on a real X server (a private Xvfb this program starts), with this test
// as the window manager: it lists the client windows in _NET_CLIENT_LIST and takes the
// _NET_ACTIVE_WINDOW requests that reach the root. A window is found by the process its
// _NET_WM_PID names or, for a client that sets none, by the process the X server saw connect.

#include "platform/desktop/LinuxWorkspace.h"
#include "platform/fake/FakeAppRegistry.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace platform;

namespace {

QProcess* xvfb = nullptr;

bool connectable(const QByteArray& display) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

// Starts Xvfb and points DISPLAY at it. Xvfb picks a free display itself and names it on a pipe
// once it accepts connections (-displayfd), so tests started side by side never race for one; it
// never resets (-noreset), or the check's connection leaving would turn the test's away meanwhile.
bool startXvfb() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) return false;
    int ends[2];
    if (::pipe(ends) != 0) return false;
    // Only the writing end goes to Xvfb: ours would keep the pipe open past its end.
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    auto* server = new QProcess;
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(program, {QStringLiteral("-displayfd"), QString::number(ends[1]), QStringLiteral("-noreset"),
                            QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    ::close(ends[1]);
    QByteArray number;
    // Beside a build on the same two CPUs Xvfb takes tens of seconds to open its display.
    if (server->waitForStarted(90000)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd reader{ends[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&reader, 1, int(left.count())) <= 0) break;
            char c = 0;
            if (::read(ends[0], &c, 1) != 1 || c == '\n') break;  // an end without a line: Xvfb failed
            number.append(c);
        }
    }
    ::close(ends[0]);
    const QByteArray display = ':' + number;
    if (!number.isEmpty() && connectable(display)) {
        qputenv("DISPLAY", display);
        xvfb = server;
        return true;
    }
    server->kill();
    server->waitForFinished();
    delete server;
    return false;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void roundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The window manager: its own connection, holding the root's redirection.
class WindowManager {
public:
    WindowManager() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        redirected_ = !xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        activeWindow_ = atom(c_, "_NET_ACTIVE_WINDOW");
    }
    ~WindowManager() { xcb_disconnect(c_); }

    bool redirected() const { return redirected_; }

    // A top-level window of this connection whose _NET_WM_PID names `pid`.
    xcb_window_t windowNaming(uint32_t pid) {
        const xcb_window_t window = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(c_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        roundTrip(c_);
        return window;
    }

    void listClients(const std::vector<xcb_window_t>& windows) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(c_, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.data());
        roundTrip(c_);
    }

    // The windows asked to come forward since the last call. The app's requests are on the server
    // once its own round trip returns; this connection's then brings their events along.
    std::vector<xcb_window_t> activationRequests(xcb_connection_t* app) {
        roundTrip(app);
        roundTrip(c_);
        std::vector<xcb_window_t> asked;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == activeWindow_) asked.push_back(message->window);
            }
            std::free(event);
        }
        return asked;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    bool redirected_ = false;
};

// The test client with no _NET_WM_PID: its process and its window.
struct PidlessClient {
    QProcess process;
    xcb_window_t window = 0;

    bool start() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VANTORIX_PIDLESS_CLIENT), QStringList());
        if (!process.waitForReadyRead(60000)) return false;
        window = process.readLine().trimmed().toUInt();
        return window != 0;
    }
    ~PidlessClient() {
        process.kill();
        process.waitForFinished();
    }
};

TEST(XWindowActivation, FindsWindowsByTheirNamedOrTheirConnectedProcess) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    WindowManager wm;
    ASSERT_TRUE(wm.redirected()) << "another window manager holds the display";
    PidlessClient pidless;
    ASSERT_TRUE(pidless.start()) << "the pidless client did not start";
    const auto pidlessPid = static_cast<int32_t>(pidless.process.processId());

    // A window that names a process other than the connection that made it (this test's).
    const int32_t named = pidlessPid + 100000;
    const xcb_window_t namedWindow = wm.windowNaming(uint32_t(named));
    wm.listClients({namedWindow, pidless.window});

    FakeAppRegistry apps;
    LinuxWorkspace workspace(apps);
    const auto self = static_cast<int32_t>(::getpid());
    struct Case {
        const char* what;
        std::vector<int32_t> pids;
        bool found;
        std::vector<xcb_window_t> raised;
    };
    const Case cases[] = {
        {"the pidless client's process", {pidlessPid}, true, {pidless.window}},
        {"the process a window names", {named}, true, {namedWindow}},
        {"both", {named, pidlessPid}, true, {namedWindow, pidless.window}},
        // The connection of a window that names its process is not asked.
        {"the process that made the named window", {self}, false, {}},
        {"a process with no window", {1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(workspace.activateProcesses(c.pids), c.found);
        EXPECT_EQ(wm.activationRequests(x11->connection()), c.raised);
    }

    // An app whose main process is the pidless client comes forward the same way.
    RunningApp app;
    app.pid = pidlessPid;
    app.localizedName = QStringLiteral("Pidless");
    EXPECT_TRUE(workspace.activate(app));
    EXPECT_EQ(wm.activationRequests(x11->connection()), std::vector<xcb_window_t>{pidless.window});
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!startXvfb()) {
        std::fprintf(stderr, "x_window_activation_test: Xvfb did not start (scripts/setup.sh installs it)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QGuiApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    xvfb->terminate();
    xvfb->waitForFinished(5000);
    delete xvfb;
    return status;
}
