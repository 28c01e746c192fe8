#pragma once
// The tray icons: a row of square pictures of the label in its style, the whole label text as their
// tooltip; a left click on any of them opens or closes the popover under it, a right click the
// popover's settings menu. Main thread only.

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

class MenuBarPopoverView;
class MenuBarState;
class QMenu;
class QPalette;
class QSystemTrayIcon;
class TrayIconRow;

// How the panel stands on screen. Where a window can place itself (X11), a popup under the icon.
// Where it cannot and a parentless popup has nothing to anchor to (Wayland), a frameless window of
// its own, placed by the compositor, that closes as a popup does: on Escape, on a second click on
// the icon, and when it loses the focus.
enum class PanelStyle { popup, window };

// The frameless window that holds the popover; its class name marks it as the tray's panel.
class MenuBarExtraWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarExtraWindow(PanelStyle style = PanelStyle::popup, QWidget* parent = nullptr);

    PanelStyle style() const { return style_; }
    // The style for Qt's platform plugin of that name.
    static PanelStyle styleFor(const QString& platformName);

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
    // Builds the popover, again whenever the language changes. `state` must outlive the controller.
    using PopoverFactory = std::function<MenuBarPopoverView*()>;
    TrayController(MenuBarState& state, PopoverFactory makePopover, QObject* parent = nullptr);
    ~TrayController() override;

    void show();
    // Opens the panel when it is closed, closes it when it is open.
    void togglePopover();
    MenuBarExtraWindow& panel() { return *panel_; }
    // The popover now in the panel.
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
    // The picture's colour: dark on a light panel, light on a dark one; where the panel's colour is
    // unknown, the palette's text colour.
    static QColor inkFor(const std::optional<QColor>& panel, const QPalette& palette);
    // The sides the picture is drawn at: the one the tray placed the icon at, or, before a tray
    // says, each usual tray size.
    static std::set<int> pictureSides(int placedSide);

    // What the timer runs: a tray places its icon a moment after it is shown, and may change its
    // size or its theme later. It looks every 3 s for the first ten looks, then every 30 s, since
    // each look asks the window system where the icon is. The background is read from the screen
    // (a grab) only when the place changed or 30 s have passed since the last read.
    void checkPlacement();
    static constexpr int firstLookMs = 3000;
    static constexpr int firstLooks = 10;
    static constexpr int settledLookMs = 30000;
    static constexpr int backgroundReadMs = 30000;
    // Where the icon's side and the tray's background come from: the screen, unless a test says.
    void setTrayReaders(std::function<int()> placedSide, std::function<std::optional<QColor>()> background);

private:
    void updateIcon();
    void readBackground();
    // The tray's background under the icon, read from the screen (an XEmbed tray draws the icon on
    // its own background); nothing where the screen cannot be read (Wayland) or the tray gives no place.
    std::optional<QColor> panelColour() const;
    // The side of the icon's place in the tray; 0 where the tray gives none.
    int placedSide() const;
    void openAnnouncedReport();

    MenuBarState& state_;
    class LocalizedRoot* root_ = nullptr;
    std::unique_ptr<MenuBarExtraWindow> panel_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<TrayIconRow> row_;
    QElapsedTimer sinceHidden_;
    QTimer placementCheck_;
    std::function<int()> readSide_;
    std::function<std::optional<QColor>()> readBackground_;
    int placed_ = 0;      // the side of the icon's place at the last look, 0 before placing
    int drawnSide_ = 0;   // the placed icon's side the picture was last drawn for, 0 before placing
    std::optional<QColor> background_;  // the tray's background at the last read
    int looks_ = 0;
    int msSinceRead_ = 0;
    QColor drawnInk_;
    ReportOpener openReport_;
    std::optional<QString> announcedReport_;
};
