#pragma once
// SIGTERM and SIGINT brought into the event loop: the handler only writes a byte to a pipe, and
// `received` is emitted from the loop, where quitting can take its normal path.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one instance per process. Main thread.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};
