#pragma once
// Waits for a tray to put the icons in. At login the app often starts before the panel: a tray
// there at start, or coming at any time later, gets the icons at once. Only when none has come some
// seconds after start does the main window stand in for it, until one comes. Main thread.

#include <QObject>
#include <QTimer>
#include <functional>

class TrayWait final : public QObject {
    Q_OBJECT

public:
    static constexpr int graceMs = 6000;

    struct Actions {
        // Makes the icons; runs once, when the first tray is there.
        std::function<void()> trayCame;
        // Shows the main window instead; runs once at most, before any tray came.
        std::function<void()> noTray;
    };
    TrayWait(bool trayThere, Actions actions, int waitMs = graceMs, QObject* parent = nullptr);

    // A tray came (the first, or a later one).
    void trayAppeared();
    bool trayCame() const { return came_; }

private:
    Actions actions_;
    QTimer grace_;
    bool came_ = false;
};
