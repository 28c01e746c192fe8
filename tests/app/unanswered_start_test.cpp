// A later start whose running copy does not answer (hung, or stopped): after the notice time it
// tells the user so, once, while its wait goes on, and still refuses to start a second copy once its
// bound has passed. A copy that answers at once is never the subject of a notice.

#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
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
        QElapsedTimer sinceStart;
        later.tellWhenUnanswered([&] { toldAt.push_back(sinceStart.elapsed()); }, noticeMs);
        sinceStart.start();
        // A bound of 1.5 s for the answer, 0.3 s for one that never listens.
        EXPECT_EQ(later.claimOrHandOff(SingleInstance::wakeMessage, 300, 1500), SingleInstance::Outcome::failed);
        ASSERT_EQ(toldAt.size(), 1u);
        // Told once its time came while it waited, or as it gave up before.
        if (holder.listens) {
            EXPECT_GE(toldAt.front(), noticeMs);
        }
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

}  // namespace
