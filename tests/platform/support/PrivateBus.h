#pragma once
// A D-Bus session bus of the test's own (dbus-daemon on a socket in a scratch folder), so that a
// suite can play a desktop's services and watch how the code under test meets them. Needs a
// QCoreApplication for the connections' events.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include <memory>

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return started_; }
    // Where the bus did not start: dbus-daemon is not installed at all.
    bool absent() const { return absent_; }
    // Why the bus did not start.
    const QString& error() const { return error_; }
    // A new connection to the bus, for as long as the bus lives.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
    QString error_;
    bool started_ = false;
    bool absent_ = false;
};

// A suite's case with an application object (for the connections' events) and a bus of its own;
// skipped only where dbus-daemon is not installed: a bus that would not start fails the case.
class OnAPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus.absent()) GTEST_SKIP() << bus.error().toStdString();
        if (!bus.started()) FAIL() << bus.error().toStdString();
    }
    // Runs the event loop until `done` holds or 30 s pass.
    template <typename Predicate>
    static bool spinUntil(Predicate done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

private:
    int argc_ = 1;
    char name_[8] = "bus";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_ = std::make_unique<QCoreApplication>(argc_, argv_);

protected:
    PrivateBus bus;
};
