// A program that starts itself anew as the app does, for the suite of the quit signals across a new
// start (new_start_signals_test.cpp). Its first run takes the single-copy lock and socket, catches
// the quit signals as the running app does, says "primary" and waits for a line on its standard
// input; then asks for a new start and, as the app once its event loop has ended, holds the quit
// signals for the new run, says "held" and waits for another line before the exec. The new run starts as
// the app's main does: a signal held for it ends the start and lets go of the lock and socket; with
// none, it says "new run" and its ignored signals, claims the lock and socket, lets them go and ends.
// With NEW_START_PLATFORM set, the new run starts Qt's Gui on that platform (the first run never
// does), as the app's new run makes its application object.

#include "app/OrderedQuit.h"
#include "app/QuitSignals.h"
#include "app/Relaunch.h"
#include "app/SingleInstance.h"

#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

std::string statusLine(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return line.substr(line.find_first_not_of(" \t", std::string(name).size()));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::newrun::isProbe()) return 0;
    Relaunch::recordStart(argc, argv);
    // The order of the app's main.
    QuitSignals::installAtStart();
    Relaunch::handover();
    Relaunch::letSignalsThrough();
    OrderedQuit orderedQuit;
    const bool newRun = Relaunch::handover().relaunched;
    if (newRun) orderedQuit.letGoIfUnreachable(SingleInstance::letGoHandedOver);
    const QByteArray platform = qgetenv("NEW_START_PLATFORM");
    std::unique_ptr<QCoreApplication> app;
    if (newRun && !platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    orderedQuit.applicationMade();
    auto instance = std::make_unique<SingleInstance>();
    if (newRun) instance->adoptFromLastRun(Relaunch::handover().singleCopySocket);
    if (instance->claimOrHandOff(SingleInstance::wakeMessage) != SingleInstance::Outcome::primary) return 2;
    QuitSignals::catchSignals();
    if (newRun) {
        std::printf("new run SigIgn %s\n", statusLine("SigIgn:").c_str());
        instance->release();
        return 0;
    }
    std::string go;
    std::printf("primary\n");
    std::fflush(stdout);
    std::getline(std::cin, go);
    Relaunch::request(Relaunch::launch({}, false));
    QuitSignals::carryAcrossExec();
    Relaunch::keepSingleCopy(std::move(instance));
    std::printf("held\n");
    std::fflush(stdout);
    std::getline(std::cin, go);
    return Relaunch::execIfRequested(0);
}
