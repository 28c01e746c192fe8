#pragma once
// The tray icon: the square picture of the label's first metric, the whole label text as its
// tooltip; a left click opens or closes the popover under the icon, a right click the popover's
// settings menu. Main thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class MenuBarPopoverView;
class MenuBarState;
class QMenu;
class QSystemTrayIcon;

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
    QSystemTrayIcon& icon() { return *icon_; }

    // Where the panel goes: under (or above, near the bottom) the icon's rectangle, kept inside
    // `screen`; at `cursor` when the tray gives no rectangle.
    static QPoint panelPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& panelSize,
                                const QRect& screen);

private:
    void updateIcon();

    MenuBarState& state_;
    class LocalizedRoot* root_ = nullptr;
    std::unique_ptr<MenuBarExtraWindow> panel_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QElapsedTimer sinceHidden_;
};
