#pragma once
// The running app's one way to end: the steps that stop every thread of ours and save the lag
// history, run once, on the main thread. They run once the event loop has ended (the menu's quit, a
// signal), or in its place when the display goes away under the app. Qt ends the process on the spot
// then (on X11 by exit(), whose destructors would tear the lag monitor down under a running pool
// thread; under Wayland by _exit() from its event thread, which saves nothing), but says so in a
// warning first: that warning is where the quit is taken over. After a lost display the process
// ends with status 0, as a logout's SIGTERM does, so that nothing takes the logout for a failure.
//
// No logging rule hides that warning: the user's rules still silence what they silence, but the
// warnings Qt says the loss in reach this handler, which drops the others the rules would have.

#include <QString>
#include <QStringView>
#include <functional>

class OrderedQuit {
public:
    enum class Why {
        loopEnded,    // aboutToQuit has run
        displayLost,  // the event loop still runs, and must not turn again
    };
    using Steps = std::function<void(Why)>;

    // Main thread, before the application object, so that no warning of Qt's passes unseen; one
    // instance per process.
    OrderedQuit();
    ~OrderedQuit();
    OrderedQuit(const OrderedQuit&) = delete;
    OrderedQuit& operator=(const OrderedQuit&) = delete;

    // A new run, whose display may be gone before it is up (the run before saved): until prepare(),
    // Qt's failure to reach the display while the application object is made, or a lost display
    // after, runs `letGo` (what the run before handed over) and ends the process with status 0,
    // saying so in one line. Qt's platform failing otherwise as the application object is made runs
    // `letGo` too, and ends it with Qt's reason and status 1. Main thread, before the application
    // object. A first start fails as Qt makes it fail.
    void letGoIfUnreachable(std::function<void()> letGo);
    // The application object is made: from here on only Qt's words for a lost display count.
    void applicationMade();

    // From here on a lost display runs `steps` (before, Qt ends the process as it would). Main
    // thread, before anything the steps stop is started.
    void prepare(Steps steps);
    // After the event loop has ended: the steps, unless a lost display ran them. Main thread.
    void run();

    // Whether Qt's warning says that the connection to the X server or the Wayland compositor broke.
    static bool reportsDisplayLoss(const QString& message);
    // Whether Qt's word says that its platform could not connect to the X server or the Wayland
    // compositor as it starts (it then fails as it does for any other reason).
    static bool reportsDisplayUnreachable(const QString& message);
    // Whether Qt, of version `qtVersion`, reconnects after that warning rather than ending the
    // process: from 6.6 where QT_WAYLAND_RECONNECT is set, on a broken Wayland connection.
    static bool qtReconnects(const QString& message, QStringView qtVersion, bool reconnectVariableSet);
};
