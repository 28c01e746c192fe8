#pragma once
// What the view model needs to know about the application's windows to tell whether anyone is
// looking. The real inspector (QtWindowInspector.h) reads Qt's top-level windows.

#include <functional>
#include <optional>
#include <vector>

enum class WindowRole {
    main,      // the dashboard ("vantorix.main")
    timeline,  // the lag timeline ("vantorix.timeline")
    popover,   // the tray's panel
    other,     // dialogs and anything else of ours
};

struct WindowFacts {
    WindowRole role = WindowRole::other;
    bool visible = false;    // shown
    bool minimized = false;
    bool exposed = false;    // some of it can be seen: not covered, on the current desktop
    bool sheet = false;      // attached to another window of ours (a dialog of it), or a menu,
                             // drop-down or tooltip floating over one
    double height = 0;       // px
    bool operator==(const WindowFacts&) const = default;
};

// The application's top-level windows, in stacking or creation order.
class WindowInspector {
public:
    virtual ~WindowInspector() = default;
    virtual std::vector<WindowFacts> windows() const = 0;
    // The window that has the keyboard focus, if it is one of ours.
    virtual std::optional<WindowFacts> keyWindow() const = 0;
    // Called on the main thread after a window was shown, hidden, closed, minimised, restored,
    // covered or uncovered. One handler; a new one replaces the old.
    virtual void setOnChange(std::function<void()> handler) = 0;
};
