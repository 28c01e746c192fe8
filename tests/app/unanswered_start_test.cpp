// A later start whose running copy does not answer (hung, or stopped): after the notice time it
// tells the user so, once, while its wait goes on, and still refuses to start a second copy once its
// bound has passed, saying so on stderr first. A copy that answers at once is never the subject of a notice, nor one that lets
// the start go, as a copy that quits or starts anew does, until the notice's time has passed since.

#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Until `done` holds or a minute passes, running the main thread's events or not.
bool waitUntil(const std::function<bool()>& done, bool runEvents) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) {
        if (runEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else QThread::msleep(10);
    }
    return done();
}

struct Holder {
    const char* what;
    bool listens;  // a holder that listens takes the message (its socket does) and never answers
};

TEST(UnansweredStart, ASilentHolderIsToldOfOnceNotBeforeItsTimeAndTheStartIsStillRefused) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    const Holder holders[] = {{"a holder that takes the message", true}, {"a holder that never listens", false}};
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix-silent"));
        QLockFile lock(path + QStringLiteral(".lock"));
        ASSERT_TRUE(lock.tryLock(0));
        // Its events never run: connections wait in the backlog, unanswered, as with a stopped app.
        QLocalServer server;
        if (holder.listens) {
            ASSERT_TRUE(server.listen(path));
        }

        SingleInstance later(path);
        // One that never listens is given up long before its notice would be due.
        const int noticeMs = holder.listens ? 300 : 60000;
        std::vector<qint64> toldAt;
        // Whether the start's line on stderr came before the notice (which may wait for the bus).
        std::vector<bool> lineBefore;
        QTemporaryFile said;
        ASSERT_TRUE(said.open());
        const int stderrBefore = ::dup(STDERR_FILENO);
        ASSERT_GE(stderrBefore, 0);
        ::dup2(int(said.handle()), STDERR_FILENO);
        QElapsedTimer sinceStart;
        later.tellWhenUnanswered([&] {
            toldAt.push_back(sinceStart.elapsed());
            QFile written(said.fileName());
            lineBefore.push_back(written.open(QIODevice::ReadOnly) && written.readAll().contains("did not answer"));
        }, noticeMs);
        sinceStart.start();
        // A bound of 1.5 s for the answer, 0.3 s for one that never listens.
        const SingleInstance::Outcome outcome = later.claimOrHandOff(SingleInstance::wakeMessage, 300, 1500);
        ::dup2(stderrBefore, STDERR_FILENO);
        ::close(stderrBefore);
        EXPECT_EQ(outcome, SingleInstance::Outcome::failed);
        ASSERT_EQ(toldAt.size(), 1u);
        // Told once its time came while it waited, or as it gave up before, once it said so.
        EXPECT_EQ(lineBefore.front(), !holder.listens);
        if (holder.listens) {
            EXPECT_GE(toldAt.front(), noticeMs);
        }
        QFile written(said.fileName());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().contains("Vantorix is already running but did not answer; not starting a second copy.\n"));
    }
}

// The wait goes on past the notice: a holder that answers only after the notice went out still
// gets the message. One that answers at once is told of to nobody.
TEST(UnansweredStart, TheWaitGoesOnAfterTheNoticeAndAPromptAnswerTellsNothing) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    for (const bool answersAtOnce : {true, false}) {
        SCOPED_TRACE(answersAtOnce ? "the holder answers at once" : "the holder answers once the notice went out");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vantorix-test"));
        SingleInstance first(path);
        ASSERT_EQ(first.claimOrHandOff(SingleInstance::wakeMessage), SingleInstance::Outcome::primary);
        std::vector<QByteArray> received;
        QObject::connect(&first, &SingleInstance::messageReceived, [&](const QByteArray& m) { received.push_back(m); });

        std::atomic<int> told = 0;
        std::atomic<bool> done = false;
        std::optional<SingleInstance::Outcome> outcome;
        // Where the holder answers at once, the notice's time is far beyond any answer's.
        const int noticeMs = answersAtOnce ? 60000 : 300;
        std::thread second([&] {
            SingleInstance later(path);
            later.tellWhenUnanswered([&] { ++told; }, noticeMs);
            outcome = later.claimOrHandOff(SingleInstance::showWindowMessage, 300, 120000);
            done = true;
        });
        // The first's events, which answer, run only once the notice went out (or at once).
        const bool noticed = answersAtOnce || waitUntil([&] { return told.load() > 0; }, false);
        const bool finished = waitUntil([&] { return done.load(); }, true);
        second.join();
        ASSERT_TRUE(noticed) << "no notice within a minute";
        ASSERT_TRUE(finished);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, SingleInstance::Outcome::handedOff);
        EXPECT_EQ(received, std::vector<QByteArray>{SingleInstance::showWindowMessage});
        EXPECT_EQ(told.load(), answersAtOnce ? 0 : 1);
    }
}

// The holder lets every connection go for twice the notice's time, then quits (its lock comes
// free): the start becomes the one copy, and any notice it gave came a whole notice's time after
// a connection was let go, never while they kept coming.
TEST(UnansweredStart, AHolderThatLetsTheStartGoIsNotToldOfWhileItDoes) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vantorix-going"));
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    ASSERT_TRUE(lock->tryLock(0));
    QLocalServer server;
    ASSERT_TRUE(server.listen(path));
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> letGo;  // main thread only
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            letGo.push_back(clock.elapsed());
            socket->abort();
            socket->deleteLater();
        }
    });

    const int noticeMs = 1000;
    std::atomic<qint64> toldAt{-1};
    std::atomic<bool> done{false};
    std::optional<SingleInstance::Outcome> outcome;
    std::thread second([&] {
        SingleInstance later(path);
        later.tellWhenUnanswered([&] { toldAt.store(clock.elapsed()); }, noticeMs);
        outcome = later.claimOrHandOff(SingleInstance::wakeMessage, 300, 120000);
        done = true;
    });
    const bool letGoLong = waitUntil([&] { return !letGo.empty() && clock.elapsed() - letGo.front() >= 2 * noticeMs; }, true);
    server.close();
    lock.reset();
    const bool finished = waitUntil([&] { return done.load(); }, true);
    second.join();
    ASSERT_TRUE(letGoLong) << "the start never connected within a minute";
    ASSERT_TRUE(finished);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, SingleInstance::Outcome::primary);
    ASSERT_GE(letGo.size(), 2u);
    if (const qint64 told = toldAt.load(); told >= 0) {
        qint64 lastBefore = -1;
        for (const qint64 at : letGo)
            if (at <= told) lastBefore = at;
        EXPECT_GE(told - lastBefore, noticeMs) << "told " << told << " ms in, a connection let go at " << lastBefore;
    }
}

}  // namespace
