#pragma once
// The desktop's notification service (org.freedesktop.Notifications) on the session bus. A
// StatusNotifier tray hands the app's messages to it, and where no service takes them (a panel
// without a notification daemon, as on many Wayland desktops) they are lost without a word: asked
// first, it tells whether a message would be seen. A later start that finds the running copy silent
// tells the user through it. The one place of ours that sends a notification. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace platform {

struct Notice {
    QString title;
    QString body;
};

class NotificationService final : public QObject {
    Q_OBJECT

public:
    // How long the service may take to answer before it counts as unable: a service the bus starts
    // on demand takes a moment, and one that hangs must not hold the message long.
    static constexpr int defaultAnswerBoundMs = 4000;

    // On the session bus.
    explicit NotificationService(QObject* parent = nullptr);
    NotificationService(QDBusConnection bus, int answerBoundMs, QObject* parent = nullptr);

    // Whether a service takes messages now: it is asked (the bus starts one it can activate), never
    // waited for. `answer` runs once, later, on this object's thread: false where there is no bus, the
    // call fails or no answer comes within the bound. Nothing runs once this object is gone.
    void askCanShow(std::function<void(bool)> answer);

    // Shows `notice` and waits, at most the bound, for the service to take it: whether it did. For
    // a start that has no event loop.
    bool showAndWait(const Notice& notice);

private:
    QDBusConnection bus_;
    int answerBoundMs_;
};

}  // namespace platform
