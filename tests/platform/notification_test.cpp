/*
 * Checks when and on which thread a NotificationCenter calls its observers, and what ends a
 * subscription. With a QCoreApplication, a post from the main thread calls them before it returns,
 * while a post from another thread waits until the main thread processes events. Without one,
 * observers run on whichever thread posted. The tests record calls in local variables, post
 * directly or through a joined worker, pump events where delivery is queued, then compare the
 * record.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using platform::NotificationCenter;

namespace {

// Processes the main thread's events until `done` holds or five seconds pass.
template <typename Pred>
bool processEventsUntil(Pred done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        // The 10 ms caps one batch of events and is no sleep: with nothing pending the call
        // returns at once and the loop polls again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Returns once the post has been made, not delivered. The join blocks the main thread, so a post
// that waited for delivery there would deadlock.
void postFromAnotherThread(NotificationCenter& center, const QString& name, const void* sender = nullptr) {
    std::thread([&] { center.post(name, sender); }).join();
}

// Each test that needs a main thread makes its own application object.
class NotificationCenterOnMainThread : public ::testing::Test {
protected:
    // QCoreApplication keeps referring to argc and argv, so these members stand before app_ and
    // are destroyed after it.
    int argc_ = 1;
    char name_[16] = "notification";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_ = std::make_unique<QCoreApplication>(argc_, argv_);
};

TEST(NotificationCenterWithoutApplication, DeliversOnThePostingThread) {
    // An application left over from another test would make the worker's post below queue instead
    // of running on the worker.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    NotificationCenter center;
    std::vector<std::thread::id> seen;
    center.addObserver("ZQCTriggerRefresh", [&](const QString&, const void*) { seen.push_back(std::this_thread::get_id()); });
    center.post("ZQCTriggerRefresh");
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        center.post("ZQCTriggerRefresh");
    }).join();
    // The joined worker has finished its push, so seen needs no lock, and the order is fixed: main
    // thread first, then worker.
    EXPECT_EQ(seen, (std::vector{std::this_thread::get_id(), worker}));
}

TEST_F(NotificationCenterOnMainThread, MainThreadPostDeliversAtOnceToObserversOfThatName) {
    NotificationCenter center;
    int sender = 0;
    std::vector<QString> calls;
    center.addObserver("ZQCTriggerExport", [&](const QString& name, const void* from) {
        EXPECT_EQ(from, &sender);
        calls.push_back(name);
    });
    center.addObserver("ZQVantorix_L10nDidChange", [&](const QString& name, const void*) { calls.push_back(name); });
    center.post("ZQCTriggerExport", &sender);
    EXPECT_EQ(calls, std::vector<QString>{"ZQCTriggerExport"});
    center.post("unobserved");
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(NotificationCenterOnMainThread, BackgroundPostRunsLaterOnTheMainThread) {
    NotificationCenter center;
    std::atomic<int> calls = 0;
    std::thread::id ranOn;
    int sender = 0;
    center.addObserver("ZQCTriggerRefresh", [&](const QString&, const void* from) {
        EXPECT_EQ(from, &sender);
        ranOn = std::this_thread::get_id();
        ++calls;
    });
    postFromAnotherThread(center, "ZQCTriggerRefresh", &sender);
    // Same name and sender again: the two posts are not merged, so calls must reach 2.
    postFromAnotherThread(center, "ZQCTriggerRefresh", &sender);
    EXPECT_EQ(calls, 0);  // the posters returned without waiting for delivery
    ASSERT_TRUE(processEventsUntil([&] { return calls == 2; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(NotificationCenterOnMainThread, ObserversMayChangeSubscriptionsWhileCalled) {
    NotificationCenter center;
    std::vector<QString> calls;
    NotificationCenter::Token second = 0;
    NotificationCenter::Token first = 0;
    // The callback reads both tokens only when a post runs it, by which time both are assigned. It
    // goes on using its captures after removing itself, so the centre must keep it alive until it
    // returns.
    first = center.addObserver("n", [&](const QString&, const void*) {
        calls.push_back("first");
        center.removeObserver(second);  // removed before its turn: not called
        center.removeObserver(first);   // itself
        center.addObserver("n", [&](const QString&, const void*) { calls.push_back("added"); });
        center.post("other");           // a nested post runs at once
    });
    second = center.addObserver("n", [&](const QString&, const void*) { calls.push_back("second"); });
    center.addObserver("other", [&](const QString&, const void*) { calls.push_back("other"); });

    center.post("n");
    EXPECT_EQ(calls, (std::vector<QString>{"first", "other"}));
    calls.clear();
    center.post("n");
    // The observer added during the first post missed that round and is now the only one left for
    // "n".
    EXPECT_EQ(calls, std::vector<QString>{"added"});
}

TEST_F(NotificationCenterOnMainThread, DestroyedContextEndsTheSubscription) {
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver("n", [&](const QString&, const void*) { ++calls; }, context.get());
    center.post("n");
    EXPECT_EQ(calls, 1);

    postFromAnotherThread(center, "n");  // queued while the context still lives
    context.reset();
    center.post("n");
    // Runs the queued post, whose context is gone by now, so the count stays at 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterOnMainThread, QueuedPostOutlivingItsCentreIsDropped) {
    int calls = 0;
    {
        NotificationCenter center;
        center.addObserver("n", [&](const QString&, const void*) { ++calls; });
        // Still queued when the scope ends and destroys the centre, so its delivery must not touch
        // that centre.
        postFromAnotherThread(center, "n");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(NotificationCenterOnMainThread, SharedCentreIsOne) {
    EXPECT_EQ(&NotificationCenter::shared(), &NotificationCenter::shared());
    int calls = 0;
    const auto token = NotificationCenter::shared().addObserver("ZQCTriggerRefresh", [&](const QString&, const void*) { ++calls; });
    NotificationCenter::shared().post("ZQCTriggerRefresh");
    // The shared centre outlives this test, and an observer left in it would keep a reference to
    // the local calls.
    NotificationCenter::shared().removeObserver(token);
    NotificationCenter::shared().post("ZQCTriggerRefresh");
    EXPECT_EQ(calls, 1);
}

}  // namespace
