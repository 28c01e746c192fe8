#include "app/OrderedQuit.h"

#include "platform/Quitting.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QVersionNumber>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

enum class Stage {
    unprepared,
    startingApp,  // a new run makes its application object
    starting,     // a new run before prepare()
    startEnding,  // a new run lets go and ends, before prepare()
    ready,
    running,
    done,
};

std::atomic<Stage> stage{Stage::unprepared};
OrderedQuit::Steps steps;  // set before `ready`, read only on the main thread
std::function<void()> letGo;  // set before `startingApp`
std::thread::id mainThread;
QtMessageHandler previous = nullptr;
// Held while the steps are claimed or a call is posted for them, so that nothing is posted to an
// application the main thread has begun to destroy.
std::mutex claiming;
std::atomic<bool> lossTold{false};
// Qt's words about the loss come before the app's own.
std::mutex telling;
bool reconnectAsked = false;  // read once, as Qt does

// Qt says a lost display in warnings of the default category, and that it could not reach one as
// it starts in a warning of xcb's own category or in a critical word of the default one (Wayland):
// those always reach the handler, which drops the others whenever the user's rules would have.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
struct Watched {
    const char* category;
    QtMsgType type;
    std::atomic<bool> wanted{true};
};
Watched watched[] = {{"default", QtWarningMsg}, {"default", QtCriticalMsg}, {"qt.qpa.xcb", QtWarningMsg}};

// A message without a category is the default category's, as Qt counts it.
const char* categoryOf(const char* name) { return name ? name : "default"; }

void filterCategory(QLoggingCategory* category) {
    if (previousFilter) previousFilter(category);
    for (Watched& w : watched) {
        if (std::strcmp(categoryOf(category->categoryName()), w.category) != 0) continue;
        w.wanted.store(category->isEnabled(w.type));
        category->setEnabled(w.type, true);
    }
}

bool silencedByTheRules(QtMsgType type, const QMessageLogContext& context) {
    for (const Watched& w : watched)
        if (w.type == type && std::strcmp(categoryOf(context.category), w.category) == 0) return !w.wanted.load();
    return false;
}

// Qt said, while a new run's application object is made, that it could not reach its display.
std::atomic<bool> unreachableSaid{false};

// Qt's fatal word where every platform plugin it tried failed. Any other comes once one worked:
// the word that one before it could not reach its display is then no longer the start's reason.
bool saysNoPlatform(const QString& message) {
    return message.startsWith(QLatin1String("This application failed to start because")) &&
           message.contains(QLatin1String("platform plugin"));
}

bool takenAsLoss(const QString& message) {
    return OrderedQuit::reportsDisplayLoss(message) &&
           !OrderedQuit::qtReconnects(message, QString::fromLatin1(qVersion()), reconnectAsked);
}

// How long a thread of Qt's that lost the display waits for the main thread to take up the quit. The
// main thread takes it at its next turn of the event loop, or at once when it meets the loss itself.
constexpr std::chrono::seconds mainThreadLimit{10};

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previous) {
        previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

// Main thread.
void runSteps(OrderedQuit::Why why) {
    {
        std::lock_guard lock(claiming);
        Stage expected = Stage::ready;
        if (!stage.compare_exchange_strong(expected, Stage::running)) return;
    }
    if (why == OrderedQuit::Why::displayLost) {
        std::lock_guard lock(telling);
        std::fprintf(stderr, "Vantorix: the display has gone, saving the lag history and quitting.\n");
    }
    steps(why);
    stage.store(Stage::done);
}

// A thread of Qt's met the loss: the main thread runs the steps at its next turn (unless it has begun
// them, or meets the loss first); this thread must not return to Qt, which would end the process.
bool awaitSteps() {
    {
        std::lock_guard lock(claiming);
        if (stage.load() == Stage::ready) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    runSteps(OrderedQuit::Why::displayLost);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + mainThreadLimit;
    for (Stage now = stage.load(); now == Stage::ready || now == Stage::running; now = stage.load()) {
        // Begun: as on any quit, the steps are not cut short.
        if (now == Stage::ready && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A new run that never got as far as its steps: nothing of its own to save or stop (the run before
// saved), only what the run before handed over to let go. Its display gone, it ends as a lost
// display does, with status 0; failed otherwise, with Qt's reason and status 1. Any thread; false
// where the steps were prepared meanwhile.
bool endTheStart(bool displayLost, QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        std::lock_guard lock(claiming);
        const Stage now = stage.load();
        if (now != Stage::startingApp && now != Stage::starting) return false;
        stage.store(Stage::startEnding);
    }
    {
        std::lock_guard lock(telling);
        lossTold.store(true);
        forward(type == QtFatalMsg && displayLost ? QtWarningMsg : type, context, message);
    }
    platform::quitting::begin();
    letGo();
    if (!displayLost) {
        std::fprintf(stderr, "Vantorix: could not start anew; quit.\n");
        ::_exit(1);
    }
    std::fprintf(stderr, "Vantorix: the display has gone while starting anew; quit.\n");
    ::_exit(0);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool onMain = std::this_thread::get_id() == mainThread;
    const Stage now = stage.load();
    const bool lost = takenAsLoss(message);
    if (now == Stage::startingApp && OrderedQuit::reportsDisplayUnreachable(message)) unreachableSaid.store(true);
    // A lost display ends a new run's start; so does Qt's fatal word while its application object is
    // made: where its platform said it could not reach the display, which the run before had a moment
    // ago, the display has gone; otherwise the platform failed for a reason of its own.
    if (lost && (now == Stage::startingApp || now == Stage::starting)) endTheStart(true, type, context, message);
    if (type == QtFatalMsg && now == Stage::startingApp)
        endTheStart(unreachableSaid.load() && saysNoPlatform(message), type, context, message);
    // Another thread ends the start: Qt must not end the process before it has let go.
    while (lost && stage.load() == Stage::startEnding) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!lost && silencedByTheRules(type, context)) return;
    // Inside the steps on the main thread the quit cannot be taken over twice: Qt goes its way.
    if (now == Stage::unprepared || (onMain && now == Stage::running) || !lost) {
        forward(type, context, message);
        return;
    }
    // Qt's own words once, and never after the last line of the quit.
    if (now != Stage::done) {
        std::lock_guard lock(telling);
        if (!lossTold.exchange(true)) forward(type, context, message);
    }
    platform::quitting::begin();
    if (onMain) {
        runSteps(OrderedQuit::Why::displayLost);
        ::_exit(0);
    }
    if (!awaitSteps()) {
        std::fprintf(stderr,
                     "Vantorix: the display has gone and the app did not take up its quit within %lld s; the lag "
                     "history could not be saved; quit.\n",
                     static_cast<long long>(mainThreadLimit.count()));
        ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace

OrderedQuit::OrderedQuit() {
    mainThread = std::this_thread::get_id();
    reconnectAsked = qEnvironmentVariableIsSet("QT_WAYLAND_RECONNECT");
    previous = qInstallMessageHandler(onMessage);
    previousFilter = QLoggingCategory::installFilter(filterCategory);
}

OrderedQuit::~OrderedQuit() {
    QLoggingCategory::installFilter(previousFilter);
    for (Watched& w : watched) w.wanted.store(true);
    unreachableSaid.store(false);
    qInstallMessageHandler(previous);
    std::lock_guard lock(claiming);
    stage.store(Stage::unprepared);
    steps = nullptr;
    letGo = nullptr;
}

void OrderedQuit::letGoIfUnreachable(std::function<void()> handedOver) {
    letGo = std::move(handedOver);
    stage.store(Stage::startingApp);
}

void OrderedQuit::applicationMade() {
    Stage expected = Stage::startingApp;
    stage.compare_exchange_strong(expected, Stage::starting);
}

void OrderedQuit::prepare(Steps quitSteps) {
    std::lock_guard lock(claiming);
    steps = std::move(quitSteps);
    stage.store(Stage::ready);
}

void OrderedQuit::run() { runSteps(Why::loopEnded); }

bool OrderedQuit::reportsDisplayLoss(const QString& message) {
    // Qt 6's words where its xcb (and Xlib) or Wayland connection breaks, before it ends the process.
    static const QString starts[] = {
        QStringLiteral("The X11 connection broke"),
        QStringLiteral("The Wayland connection broke"),
        QStringLiteral("The Wayland connection experienced a fatal error"),
    };
    for (const QString& start : starts)
        if (message.startsWith(start)) return true;
    return false;
}

bool OrderedQuit::reportsDisplayUnreachable(const QString& message) {
    // Qt 6's words where its xcb or Wayland platform cannot connect as it starts; it then says that
    // no platform plugin could be initialized, as it does for a plugin that fails otherwise.
    static const QString starts[] = {
        QStringLiteral("could not connect to display"),
        QStringLiteral("Failed to create wl_display"),
    };
    for (const QString& start : starts)
        if (message.startsWith(start)) return true;
    return false;
}

bool OrderedQuit::qtReconnects(const QString& message, QStringView qtVersion, bool reconnectVariableSet) {
    // Only where the compositor went (the word with a full stop); a protocol error, or a break met
    // while waiting for a buffer, still ends the process.
    return reconnectVariableSet && message.startsWith(QLatin1String("The Wayland connection broke.")) &&
           QVersionNumber::fromString(qtVersion) >= QVersionNumber(6, 6);
}
