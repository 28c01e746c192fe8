#pragma once
// The app is never invisible. Its icons are made once a tray is there to take them (at login the
// app often starts before the panel, and a StatusNotifier watcher before the bar that hosts its
// icons); from some seconds after start, whenever no icon of ours is taken by a tray, the main window
// stands in for them: at the end of that grace, and each time a tray lets the icons go. Main thread.

#include <QObject>
#include <QTimer>
#include <functional>

class TrayStandIn final : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultGraceMs = 6000;

    // Why the main window stands in.
    enum class Why {
        noTray,    // no tray has come
        notTaken,  // a tray is there, but has not taken an icon of ours
        trayLost,  // the tray that had the icons went away
    };
    struct Actions {
        // Makes the icons; runs once, when a tray is first there.
        std::function<void()> makeIcons;
        // Shows the main window.
        std::function<void(Why)> standIn;
    };
    explicit TrayStandIn(Actions actions, int graceMs = defaultGraceMs, QObject* parent = nullptr);

    // What the desktop offers now: a tray that can take icons, and whether it has taken one of ours.
    void update(bool trayThere, bool iconTaken);

private:
    void standIn();

    Actions actions_;
    QTimer grace_;
    bool graceOver_ = false;
    bool made_ = false;
    bool trayThere_ = false;
    bool taken_ = false;
};
