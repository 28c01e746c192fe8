#pragma once
// The tray icons: a row of square pictures of the label in its style, the whole label text as their
// tooltip; a left click on any of them opens or closes the popover under it, a right click the
// settings menu. Made once a tray is there. Main thread only.

#include "app/TrayInk.h"
#include "platform/desktop/ColorScheme.h"
#include "ui/popover/PopoverSettingsMenu.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class MenuBarPopoverView;
class MenuBarState;
class QImage;
class QMenu;
class QSystemTrayIcon;
class QWindow;
class TrayIconRow;

// How the panel stands on screen. Where a window can place itself (X11), a popup under the icon.
// Where it cannot and a parentless popup has nothing to anchor to (Wayland, and XWayland, where the
// pointer's position is stale and a click elsewhere does not reach the popup), a frameless window of
// its own, placed by the compositor, that closes as a popup does: on Escape, on a second click on
// the icon, and when it loses the focus.
enum class PanelStyle { popup, window };

// The frameless window that holds the popover; its class name marks it as the tray's panel.
class TrayPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit TrayPanelWindow(PanelStyle style = PanelStyle::popup, QWidget* parent = nullptr);

    PanelStyle style() const { return style_; }
    // The style for Qt's platform plugin of that name, inside a Wayland session or not.
    static PanelStyle styleFor(const QString& platformName, bool waylandSession);

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelStyle style_;
    bool wasActive_ = false;
};

class TrayController : public QObject {
    Q_OBJECT

public:
    // Builds the popover once the icons are shown, again whenever the language changes. `state`
    // must outlive the controller.
    // The icons' menu is the settings menu, its items doing `menuCommands`: made whole at once (a
    // StatusNotifier host reads it before it asks to show it, and shows what it read) and kept,
    // its texts and marks following the language, the label's metrics and its style in place.
    using PopoverFactory = std::function<MenuBarPopoverView*()>;
    TrayController(MenuBarState& state, PopoverFactory makePopover, PopoverSettingsMenu::Commands menuCommands = {},
                   QObject* parent = nullptr);
    ~TrayController() override;

    void show();
    // Opens the panel when it is closed, closes it when it is open.
    void togglePopover();
    TrayPanelWindow& panel() { return *panel_; }
    // The popover now in the panel; none before it is built.
    MenuBarPopoverView* popover() const;
    // The row's lead icon: the tray's place, its background and the notifications are read from it.
    QSystemTrayIcon& icon() { return *icon_; }
    TrayIconRow& row() { return *row_; }

    // Opens an announced report; false when the desktop did not.
    using ReportOpener = std::function<bool(const QString& path)>;
    void setReportOpener(ReportOpener open) { openReport_ = std::move(open); }
    // Tells the outcome of an export in the tray's notification: `text`, and for a written
    // `report` a line that offers to open it, which a click on the notification does.
    void announceExport(const QString& text, bool failed, const std::optional<QString>& report);

    // Where the panel goes: under (or above, near the bottom) the icon's rectangle, kept inside
    // `screen`; at `cursor` when the tray gives no rectangle.
    static QPoint panelPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& panelSize,
                                const QRect& screen);
    // The desktop's colour scheme, which the picture follows where the panel cannot be read. Where it
    // can (an XEmbed tray), the scheme may say the opposite of the tray: the picture wears its halo
    // until the tray has been read.
    void setColorScheme(platform::ColorScheme scheme);
    // A tray took over: a new one, or the one there restarted (a crash, a new theme or height). What
    // was read of the old one no longer counts, and the icons are looked for at once.
    void trayAppeared();
    // Told of each read of the tray's background (where, and what it found), once the icons were
    // given their pictures for it.
    using ReadNote = std::function<void(const QRect& place, const std::optional<QColor>& background)>;
    void setReadNote(ReadNote note) { readNote_ = std::move(note); }
    // The ink the squares are drawn in now.
    const TrayInk& ink() const { return drawnInk_; }
    // Whether an XEmbed tray holds an icon of the row now (asked of the window system); told by
    // takenInChanged as the looks find it changed.
    bool takenIn() const;
    // The sides the squares are drawn at: the one the tray placed the icon at, or, before a tray
    // says, each usual tray size.
    static std::set<int> pictureSides(int placedSide);

    // What the timer runs: an XEmbed tray takes the icon in a moment after it is shown, and may move
    // it, resize it or change its theme later. Until the icon has kept a place for a look (so the
    // tray has drawn it there) it looks every 0.5 s (for at most 60 looks), then every 3 s for ten
    // looks, then every 30 s, since each look asks the window system. The background is read from
    // the screen (a grab) where the icon is once it kept its place, and again every 30 s there (a
    // new theme). Each look also hands the squares out in the order the tray shows the row.
    // Besides, the tray taking an icon's window in (again), moving or resizing it, and a change of
    // the row are looked at the moment they happen, and the background is read a look later: the
    // squares are in order before the tray draws them, and in the right colour within a second.
    void checkPlacement();
    static constexpr int placingLookMs = 500;
    static constexpr int placingLooks = 60;
    static constexpr int firstLookMs = 3000;
    static constexpr int firstLooks = 10;
    static constexpr int settledLookMs = 30000;
    static constexpr int backgroundReadMs = 30000;
    // An icon's place on screen, where a tray has taken it in and the screen can be read: nothing
    // before an XEmbed tray embeds it, on a StatusNotifier host, and under Wayland or XWayland.
    // And the tray's background inside a place. The window system's, unless a test says; a test also
    // says whether the icons went into a tray that can be read (XEmbed), which the icons' windows
    // tell otherwise.
    using PlaceReader = std::function<std::optional<QRect>(const QSystemTrayIcon& icon)>;
    using BackgroundReader = std::function<std::optional<QColor>(const QRect& place)>;
    void setTrayReaders(PlaceReader place, BackgroundReader background, bool embedded = false);

signals:
    void takenInChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    void look(bool timed);
    // A look now, and the next one soon, as at the first placing.
    void lookAgainSoon();
    void updateIcon();
    TrayInk currentInk() const;
    int lookIntervalMs() const;
    // The tray's background in `place`, read from the screen (an XEmbed tray draws the icon on its
    // own background); nothing where the screen gives no picture.
    std::optional<QColor> panelColour(const QRect& place) const;

public:
    // The tray's colour in `shot`, a grab of the icon's place showing `picture`: the median of the
    // pixels the picture leaves bare (its marks and their halo may reach any row); nothing when it
    // leaves too few.
    static std::optional<QColor> backgroundAround(const QImage& shot, const QImage& picture);

private:
    // Where the tray shows `icon` of the row, once it has taken it in (as the lead's place above).
    std::optional<QRect> placeOf(const QSystemTrayIcon& icon) const;
    // The windows of ours that show the icons in an XEmbed tray: Qt gives each a window of its own,
    // which the tray takes in. None on a StatusNotifier host and off X11.
    std::vector<QWindow*> iconWindows() const;
    // Notes whether the icons have windows (an XEmbed tray) at all.
    void noteIconWindows();
    void openAnnouncedReport();

    MenuBarState& state_;
    PopoverFactory makePopover_;
    class LocalizedRoot* root_ = nullptr;  // the panel's, once built
    std::unique_ptr<TrayPanelWindow> panel_;
    std::unique_ptr<QMenu> menu_;
    PopoverSettingsMenu::Items* menuItems_ = nullptr;  // the menu's
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayIconRow> row_;
    QElapsedTimer sinceHidden_;
    QTimer placementCheck_;
    PlaceReader readPlace_;
    BackgroundReader readBackground_;
    const bool screenReadable_;
    std::optional<QRect> place_;        // the icon's place at the last look
    int drawnSide_ = 0;                 // the placed icon's side the picture was last drawn for, 0 before placing
    std::optional<QColor> background_;  // the tray's background at the last read
    bool readAtPlace_ = false;          // whether the background was read at the place it has now
    int looks_ = 0;                     // looks since the place changed or was first read
    int lookMs_ = placingLookMs;        // the time to the next look
    int msSinceRead_ = 0;
    bool embedded_ = false;                  // whether the icons have windows an XEmbed tray takes in
    bool takenIn_ = false;                   // takenIn() at the last look
    bool lookQueued_ = false;
    ReadNote readNote_;
    platform::ColorScheme scheme_ = platform::ColorScheme::unknown;
    TrayInk drawnInk_;
    ReportOpener openReport_;
    std::optional<QString> announcedReport_;
};
