/*
 * Asks the X server for a window's parent in one blocking round trip and compares it with the root
 * window named in the same reply.
 */
#include "platform/desktop/X11Embedding.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

std::optional<bool> x11WindowIsEmbedded(quintptr window) {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || window == 0) return std::nullopt;
    xcb_connection_t* c = x11->connection();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(window)), nullptr);
    if (!tree) return std::nullopt;
    // With root 100, parent 100 gives false and parent 250 gives true; a window without a parent,
    // such as the root itself, gives false.
    const bool embedded = tree->parent != XCB_WINDOW_NONE && tree->parent != tree->root;
    std::free(tree);
    return embedded;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

}  // namespace platform
