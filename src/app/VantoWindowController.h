#pragma once
// The one object that knows which window is the main (dashboard) window. It keeps that window
// hidden until the first wake, brings it to the front on every wake (closing the tray's panel), and
// turns closing it into hiding (except when the application quits), so the next wake shows the
// same window with its state.
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class VantoWindowController : public QObject {
    Q_OBJECT

public:
    inline static const QString mainWindowIdentifier = QStringLiteral("vantorix.main");
    inline static const QString timelineWindowIdentifier = QStringLiteral("vantorix.timeline");

    static VantoWindowController& shared();
    VantoWindowController() = default;

    // The main window when one is held; it may be hidden.
    QWidget* window() const { return window_; }
    // The held window if it still passes the test, else the first top-level widget that does.
    QWidget* activeWindow();

    // Creates the main window (and attaches it) when a wake finds none. The last registration wins.
    void registerOpenWindow(std::function<void()> action);
    // Told each time a wake or an attach brings the main window forward.
    void setOnMainWindowDidAppear(std::function<void()> callback);

    // Adopts `window` as the main window: names it, watches its close button, and hides it until the
    // first wake. Repeating it with the same window only repeats the set-up.
    void attach(QWidget* window);
    // Shows the main window in front, creating it through the registered action if need be.
    void wake();
    bool hasWoken() const { return hasExplicitlyWoken_; }

    // Closing hides the window while this holds (an icon is there to bring it back); otherwise the
    // close goes through and closedWithoutHiding says so.
    void setHideOnClose(bool hide) { hideOnClose_ = hide; }

    // The main window is a normal top-level window named exactly "vantorix.main", never the tray's
    // panel, a popup, a dialog or the timeline window; size and other names don't count.
    static bool isValidMainWindow(const QWidget* window);
    // Hides every visible panel of the tray.
    static void dismissMenuBarPopoverWindows();

signals:
    // The main window closed for good (not hidden, not by quitting).
    void closedWithoutHiding();
    // A wake brought the main window forward.
    void woken();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bringToFront(QWidget* window);
    void didAppear();

    QPointer<QWidget> window_;
    std::function<void()> openMainWindowAction_;
    std::function<void()> onMainWindowDidAppear_;
    bool hasExplicitlyWoken_ = false;
    bool hideOnClose_ = true;
    bool watchingQuit_ = false;
    bool quitting_ = false;
};
