#include "app/AppShell.h"
#include "app/AppSwitches.h"
#include "app/OrderedQuit.h"
#include "app/QuitSignals.h"
#include "app/Relaunch.h"
#include "app/SingleInstance.h"
#include "lag/LagMonitor.h"
#include "localization/L10n.h"
#include "localization/QtTranslations.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtRuntimeFolder.h"
#include "platform/Quitting.h"
#include "ui_style/CjkFont.h"
#include "ui_style/DynamicColor.h"
#include "ui_style/LanguageController.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The last line of every quit: whether this run's lag history reached the disk.
void tellHowTheHistoryWent(LagMonitor::FlushResult result) {
    switch (result) {
    case LagMonitor::FlushResult::clean:
    case LagMonitor::FlushResult::saved: std::fprintf(stderr, "Vantorix: lag history saved; quit.\n"); break;
    case LagMonitor::FlushResult::nothingToSave:
        // A history of earlier runs may well be there: only this run has added nothing to it.
        std::fprintf(stderr, "Vantorix: nothing recorded in this run yet, nothing to save; quit.\n");
        break;
    case LagMonitor::FlushResult::failed:
    case LagMonitor::FlushResult::timedOut: {
        const QString why = LagMonitor::shared().shutDownFailure();
        std::fprintf(stderr, "Vantorix: the lag history could not be saved%s%s; quit.\n", why.isEmpty() ? "" : ": ",
                     qPrintable(why));
        break;
    }
    }
}

int run(int argc, char** argv) {
    // Before anything else: a signal while Qt and the single-copy check start ends the program
    // with its quit lines, not by the signal's default action.
    QuitSignals::installAtStart();
    // What the run before this one handed over, taken out of the environment before anything
    // starts a process of its own.
    Relaunch::handover();
    // A quit signal the run before held across the exec comes through now, and lets go of what it
    // handed over.
    Relaunch::letSignalsThrough();
    // Before Qt starts, so that no word of Qt's about a lost display passes unseen.
    OrderedQuit orderedQuit;
    // A new run whose display went during the exec: the run before saved; the lock and socket it
    // handed over go, and Qt's failure to connect ends nothing else.
    if (Relaunch::handover().relaunched) orderedQuit.letGoIfUnreachable(SingleInstance::letGoHandedOver);
    const platform::QtRuntimeFolder qtRuntimeFolder;
    QApplication app(argc, argv);
    orderedQuit.applicationMade();
    qtRuntimeFolder.removeIfMadeForUs();
    QApplication::setApplicationName(QStringLiteral("Vantorix"));
    QApplication::setOrganizationName(QStringLiteral("ostrawen"));
    QApplication::setDesktopFileName(QStringLiteral("vantorix"));
    QApplication::setQuitOnLastWindowClosed(false);
    applyForcedAppearance();

    const bool showWindow = AppSwitches::showWindowRequested();

    // Decided before anything samples the machine or opens the history. A new run takes over the
    // lock and socket of the run before it, in this same process.
    auto instance = std::make_unique<SingleInstance>();
    if (Relaunch::handover().relaunched) instance->adoptFromLastRun(Relaunch::handover().singleCopySocket);
    // Started from a launcher, nothing shows the stderr line of a copy that gives up: a silent copy is
    // told on the desktop.
    instance->tellWhenUnanswered(&SingleInstance::noticeOnDesktop);
    switch (instance->claimOrHandOff(showWindow ? SingleInstance::showWindowMessage : SingleInstance::wakeMessage)) {
    case SingleInstance::Outcome::primary:
        // From here on a signal waits for the event loop, which quits at once: the history and the
        // threads that are about to start are never ended half way. (A later start that waits for
        // this one can still be ended outright.)
        QuitSignals::catchSignals();
        break;
    case SingleInstance::Outcome::handedOff: return 0;
    case SingleInstance::Outcome::failed: return 1;
    }

    // Quitting, SIGTERM, SIGINT and SIGHUP take one path: aboutToQuit, where the history is saved
    // (bounded), then the ordered quit below, which a lost display takes as well. The work in
    // flight is not waited for: told first (a signal tells it at once), a process pass or a
    // history query stops early, so the threads are joined within the bound.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { platform::quitting::begin(); });
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [](int signalNumber) {
        std::fprintf(stderr, "Vantorix: signal %d, saving the lag history and quitting.\n", signalNumber);
        QCoreApplication::quit();
    });

    // Bold Chinese and Japanese drawn bold: a CJK face with the weights the app draws in, where one
    // is installed, ahead of the desktop's choice; and in the forms of the language shown, whenever
    // it changes.
    LanguageFonts languageFonts(LanguageController::shared());

    // Qt's own dialogs and buttons speak the app's language, and follow it when it changes.
    QtTranslations qtTexts(L10n::shared(), platform::NotificationCenter::shared());

    AppShell shell;
    QObject::connect(instance.get(), &SingleInstance::messageReceived, &shell, &AppShell::handleMessage);
    QObject::connect(&shell, &AppShell::startingAnew, instance.get(), &SingleInstance::startingAnew);
    orderedQuit.prepare([&](OrderedQuit::Why why) {
        if (why == OrderedQuit::Why::displayLost) {
            // What aboutToQuit runs as the loop ends, which it never will now: work in flight told
            // to stop, the history saved (bounded).
            platform::quitting::begin();
            shell.saveForQuit();
        }
        qtRuntimeFolder.removeIfMadeForUs();
        // Every thread stops here, in order, while the application object still exists: nothing
        // with a thread is left for the exit handlers. The view model's background work feeds the
        // lag monitor, so it ends first; then the monitor saves what is left and its queue is joined.
        shell.shutDown();
        // Settings changed up to here reach the disk, and their writing thread ends.
        platform::DefaultsStore::standard().finishWrites(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        tellHowTheHistoryWent(LagMonitor::shared().shutDown());
        // The socket and lock of the single copy go here, unless a new run takes them over: a
        // lost display ends the process without destructors, also one met while these steps run.
        if (why == OrderedQuit::Why::displayLost || !Relaunch::requested()) instance->release();
    });
    shell.start(showWindow);
    // A new start on demand, for the tests of a display lost across it.
    if (const std::optional<int> ms = AppSwitches::testReopenAfterMs(); ms && !Relaunch::handover().relaunched)
        QTimer::singleShot(*ms, &app, [] { LanguageController::relaunch(); });
    const int status = app.exec();
    orderedQuit.run();
    // Held across the exec of a new run (the steps let it go otherwise), and with them the quit
    // signals: a logout now ends the new run as it starts.
    if (Relaunch::requested()) {
        QuitSignals::carryAcrossExec();
        Relaunch::keepSingleCopy(std::move(instance));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A trial start, made before a new start lets anything go: the program starts, and that is all.
    if (platform::newrun::isProbe()) return 0;
    // Before anything changes them: the conditions and arguments a new start is given again.
    Relaunch::recordStart(argc, argv);
    const int status = run(argc, argv);
    if (Relaunch::requested() && AppSwitches::testRefreshInterval())
        std::fprintf(stderr, "Vantorix: test: the new run starts now.\n");
    // Past here nothing of this start holds the history or a thread; only a new run's single-copy
    // lock and socket are still held.
    return Relaunch::execIfRequested(status);
}
