#pragma once
// SIGTERM, SIGINT and SIGHUP brought into the event loop: the handler only marks the program as
// quitting (platform/Quitting.h) and writes a byte to a pipe (or, where none could be made, leaves
// the signal for the loop to poll), and `received` is emitted from the loop, where quitting can take
// its normal path. A signal the program was started with ignored (nohup) stays ignored.
//
// A new start carries them across its exec: held from the end of the old run's event loop, they
// reach the new run's handlers, which let go of what the run before handed over.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // First thing in main: from here until catchSignals a signal ends the program at once, with
    // its quit lines (nothing is recorded yet, so nothing is lost), rather than by the signal's
    // default action.
    static void installAtStart();
    // Once the program may record something, before the application object is ready for this
    // object: a signal then waits for the event loop (which quits at once) instead of ending the
    // program half started.
    static void catchSignals();
    // A new run, until catchSignals: a signal that ends the start runs `letGo` (what the run before
    // handed over) first, which may only call what a signal handler may. Main thread, before the
    // signals held across the exec come through.
    static void letGoWhenEndedWhileStarting(void (*letGo)());
    // A new start is asked for and the event loop has ended: from here the signals are held for the
    // new run (platform/NewRun.h), and one this run caught is raised again for it, which then ends
    // by it. Main thread, while this object exists; its handlers are then left in place.
    static void carryAcrossExec();
    // For tests: `inHandler` runs in the handler before it records its signal, `waitingForHandler`
    // in carryAcrossExec while it waits for a handler under way. Empty ones are not run.
    static void setHooksForTests(void (*inHandler)(), void (*waitingForHandler)());

    // Installs the handlers unless that was done; one instance per process. Main thread, after the
    // application object. A signal caught before is emitted once the event loop runs.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};
