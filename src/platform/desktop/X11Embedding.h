#pragma once
// Whether another client has taken in a window of ours: an XEmbed tray reparents the icon's window
// into its own. Main thread.

#include <QtGlobal>
#include <optional>

namespace platform {

// Whether the X window's parent is no longer the root: true once a tray embedded it. Nothing off X11
// (or where the window is gone).
std::optional<bool> x11WindowIsEmbedded(quintptr window);

}  // namespace platform
