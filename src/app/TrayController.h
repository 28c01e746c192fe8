#pragma once
// The tray icon: the square picture of the label's first metric, the whole label text as its
// tooltip; a left click opens or closes the popover under the icon, a right click the popover's
// settings menu. Main thread only.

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

class MenuBarPopoverView;
class MenuBarState;
class QMenu;
class QPalette;
class QSystemTrayIcon;

// The frameless popup that holds the popover; its class name marks it as the tray's panel.
class MenuBarExtraWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarExtraWindow(QWidget* parent = nullptr);

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;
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
    QSystemTrayIcon& icon() { return *icon_; }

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

private:
    void updateIcon();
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
    QElapsedTimer sinceHidden_;
    QTimer placementCheck_;
    int drawnSide_ = 0;   // the placed icon's side the picture was last drawn for, 0 before placing
    QColor drawnInk_;
    ReportOpener openReport_;
    std::optional<QString> announcedReport_;
};
