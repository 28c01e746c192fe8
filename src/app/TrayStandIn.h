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
        notTaken,  // a tray is there, but has never taken an icon of ours
        trayLost,  // the tray that had the icons went away or let them go (or one came and went)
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
    bool held_ = false;  // a tray has taken an icon of ours at some time
};

// Whose the main window on screen is: that decides whether it goes again once an icon is held, and
// how a new run is handed it (only the user's own window is theirs there; one the app showed stands
// in again, until the new run's icons are held).
class StandInWindow {
public:
    // The user brought it up (the menu, the popover, a later start, --show-window): theirs.
    void openedByUser() { shown_ = Shown::byUser; }
    // The app brought it up for the icons: `bridge` where a move of the icons is coming.
    void shownForTray(bool wasOnScreen, bool bridge);
    // The icons are off their tray and a move to one of the other kind is coming.
    void moveComing();
    // The move is put off or could not be made: the window stays as the icons' stand-in.
    void moveOff();

    bool goesWhenHeld() const { return shown_ == Shown::bridge; }
    bool usersOwn() const { return shown_ == Shown::byUser; }

private:
    enum class Shown { byUser, standIn, bridge };
    Shown shown_ = Shown::standIn;
};
