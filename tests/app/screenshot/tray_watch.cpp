// Watches the app's icons in an XEmbed tray as a person would, twenty times a second, until the row
// is right or time runs out: as many icons as expected, each standing out from the tray in the
// expected ink, and where hues are given, each square in its metric's colour in the label's order.
// A frame in which the coloured squares come out of order, or a square is drawn yet hardly stands
// out, fails at once: the row must be right at every moment, not only in the end. Each frame is one
// moment of the screen (the server is held while the icons' places and pixels are read), and a
// square counts once all of it shows: while the tray lays a new icon out, its window may lie where
// the panel does not reach yet, or off the screen.
// Usage: vantorix-tray-watch PANEL_WINDOW SINCE_CS SECONDS INK COUNT [HUE...]
//   PANEL_WINDOW  the tray's window the icons are embedded under
//   SINCE_CS      the moment to count from, in centiseconds of /proc/uptime (the monotonic clock)
//   INK           light, dark or any
// Prints "icons after S s" once as many icons as expected are in the tray, then "right after S s"
// (exit 0), or what the last frame showed (exit 1), or the wrong frame (exit 2). A square with no colour of its own (its halo, before the tray was read) is passed over
// in the order.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

long nowCs() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return static_cast<long>(seconds * 100);
}

struct Square {
    QRect place;          // in the frame's picture of the panel
    bool drawn = false;   // pixels apart from the tray to the eye
    bool inked = false;   // pixels far from the tray
    int hue = -1;         // of the most colourful ink; -1 where all is grey
    int panel = 0;        // lightness of the tray
    int strongest = 0;    // lightness of the strongest ink
};

int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

bool isAppIcon(xcb_connection_t* c, xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    if (!reply) return false;
    const int length = xcb_get_property_value_length(reply);
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<size_t>(length));
    std::free(reply);
    return value.compare(0, 9, std::string("vantorix\0", 9)) == 0;
}

// The window's rectangle on the screen.
QRect placeOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    QRect place;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (geometry && at) place = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(at);
    return place;
}

// The app's icons under `window`, whose visible part on the screen is `shown`: those that show
// whole. An icon whose window reaches past one of its parents is cut off there.
void findIcons(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, const QRect& shown, std::vector<QRect>& out) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t child = children[i];
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        const QRect place = placeOf(c, root, child);
        if (isAppIcon(c, child)) {
            if (!place.isEmpty() && shown.contains(place)) out.push_back(place);
            continue;
        }
        findIcons(c, root, child, shown & place, out);
    }
    std::free(tree);
}

Square look(const QImage& shot, const QRect& place) {
    Square square;
    square.place = place;
    const QImage part = shot.copy(place).convertToFormat(QImage::Format_RGB32);
    if (part.isNull()) return square;
    const QRgb panel = part.pixel(0, 0);
    square.panel = QColor(panel).lightness();
    int drawn = 0, inked = 0, strongest = 0, mostChroma = 0;
    QColor strongestColour(panel), mostColourful(panel);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QRgb pixel = part.pixel(x, y);
            const int d = distance(pixel, panel);
            drawn += d >= 16;
            inked += d >= 96;
            if (d > strongest) {
                strongest = d;
                strongestColour = QColor(pixel);
            }
            // The hue where the ink is most colourful: the halo's near-white, a step off grey, reads
            // as strongly saturated in HSL, with a hue of none of the metrics.
            const int chroma = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) -
                               std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            if (d >= 16 && chroma > mostChroma) {
                mostChroma = chroma;
                mostColourful = QColor(pixel);
            }
        }
    square.drawn = drawn >= 8;
    square.inked = inked >= 4;
    square.strongest = strongestColour.lightness();
    square.hue = mostChroma >= 64 ? mostColourful.hslHue() : -1;
    return square;
}

bool nearHue(int a, int b) {
    const int d = ((a - b) % 360 + 360) % 360;
    return std::min(d, 360 - d) <= 25;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: vantorix-tray-watch PANEL_WINDOW SINCE_CS SECONDS INK COUNT [HUE...]\n");
        return 64;
    }
    const auto panelWindow = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const long since = std::atol(argv[2]);
    const long deadline = nowCs() + std::atol(argv[3]) * 100;
    const std::string ink = argv[4];
    const size_t count = std::strtoul(argv[5], nullptr, 10);
    std::vector<int> hues;
    for (int i = 6; i < argc; ++i) hues.push_back(std::atoi(argv[i]));
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!x11 || !screen) {
        std::fprintf(stderr, "vantorix-tray-watch: no X display\n");
        return 64;
    }
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    QString last = QStringLiteral("no frame");
    bool allThere = false;
    while (true) {
        // The icons' places and the pixels of one moment: the tray and the app wait meanwhile.
        xcb_grab_server(c);
        const QRect panel = placeOf(c, root, panelWindow) & screen->geometry();
        std::vector<QRect> places;
        if (!panel.isEmpty()) findIcons(c, root, panelWindow, panel, places);
        const QImage shot = panel.isEmpty() ? QImage()
                                            : screen->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height())
                                                  .toImage();
        xcb_ungrab_server(c);
        xcb_flush(c);
        std::sort(places.begin(), places.end(), [](const QRect& a, const QRect& b) {
            return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
        });
        if (!allThere && places.size() == count) {
            allThere = true;
            std::printf("icons after %.2f s\n", static_cast<double>(nowCs() - since) / 100.0);
        }
        std::vector<Square> squares;
        for (const QRect& place : places) squares.push_back(look(shot, place.translated(-panel.topLeft())));

        QStringList shown;
        bool right = squares.size() == count && (hues.empty() || hues.size() == count);
        size_t next = 0;  // where the order stands in `hues`
        for (size_t i = 0; i < squares.size(); ++i) {
            const Square& s = squares[i];
            const bool standsOut = s.inked && (ink == "any" || (ink == "light" ? s.strongest >= s.panel + 80
                                                                                 : s.strongest <= s.panel - 80));
            shown << QStringLiteral("%1%2").arg(s.hue).arg(standsOut ? "" : s.drawn ? "(faint)" : "(blank)");
            if (s.drawn && !s.inked) {
                std::printf("a square drawn but hardly standing out after %.2f s: %s (tray %d, strongest ink %d)\n",
                            static_cast<double>(nowCs() - since) / 100.0, qPrintable(shown.join(u' ')), s.panel,
                            s.strongest);
                if (const QByteArray path = qgetenv("VANTORIX_WATCH_FAILED"); !path.isEmpty())
                    shot.copy(s.place).scaled(s.place.size() * 8).save(QString::fromLocal8Bit(path));
                return 2;
            }
            right = right && standsOut && (hues.empty() || (i < hues.size() && nearHue(s.hue, hues[i])));
            if (hues.empty() || s.hue < 0) continue;
            while (next < hues.size() && !nearHue(s.hue, hues[next])) ++next;
            if (next == hues.size()) {
                std::printf("out of the label's order after %.2f s: hues %s\n",
                            static_cast<double>(nowCs() - since) / 100.0, qPrintable(shown.join(u' ')));
                return 2;
            }
            ++next;
        }
        last = QStringLiteral("%1 icons: %2").arg(squares.size()).arg(shown.join(u' '));
        if (right) {
            std::printf("right after %.2f s: %s\n", static_cast<double>(nowCs() - since) / 100.0, qPrintable(last));
            return 0;
        }
        if (nowCs() >= deadline) break;
        QThread::msleep(50);
    }
    std::printf("not right in time: %s\n", qPrintable(last));
    return 1;
}
