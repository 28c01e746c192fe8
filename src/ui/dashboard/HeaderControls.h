#pragma once
// The controls in the right-hand column of the main window's header: the menu-bar display menu,
// the about button with its popover, and the export/refresh group. Each is a request (a signal or
// a command) that the view model carries out; none changes state of its own.

#include "menubar/MenuBarMetric.h"
#include "ui/common/Buttons.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QToolButton>
#include <functional>

class MenuBarState;
class QTextEdit;
class QMenu;
class TextLabel;

namespace HeaderControls {

struct MenuCommands {
    std::function<void(MenuBarMetric)> toggleMetric;
    std::function<void(MenuBarStyle)> setStyle;
};

// Clears `menu` and fills it from the label's current choice: a section of metrics (check boxes, any
// number chosen), a divider, a section of layouts (one chosen of them).
void fillMenuBarMenu(QMenu& menu, const MenuBarState& state, const MenuCommands& commands);

// The maker's line at the foot of the about popover.
inline const QString contactLine = QStringLiteral("Ostrawen · hello@ostrawen.com");

}  // namespace HeaderControls

// The pill that opens the menu-bar display menu; the menu is built afresh each time it opens.
class MenuBarModeButton : public QToolButton {
    Q_OBJECT

public:
    MenuBarModeButton(const MenuBarState& state, QWidget* parent = nullptr);

    QMenu* modeMenu() const { return menu_; }
    bool showsFocusRing() const { return hover_->showsFocusRing(); }
    // Fills the menu as opening it would.
    void refillMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void metricToggleRequested(MenuBarMetric metric);
    void styleRequested(MenuBarStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MenuBarState& state_;
    QMenu* menu_;
    ButtonHover* hover_;
};

// The about popover's content.
struct AboutInfo {
    QIcon appIcon;
    QString shortVersion;
    QString buildVersion;
    QString hostName;
    QString systemVersion;
    QString breakdown;  // the score breakdown of the report on screen

    // The running program on this machine (the breakdown left empty).
    static AboutInfo current();
};

class AboutPopover : public QFrame {
    Q_OBJECT

public:
    explicit AboutPopover(const AboutInfo& info, QWidget* parent = nullptr);

    static constexpr int popoverWidth = 280;
    QString hostLine() const;
    QString versionLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* version_;
    QTextEdit* host_;
};

// "info.circle" in a 22×22 target; a click opens the about popover below it, the next closes it.
// The popover deletes itself when it closes and belongs to the window, not to this button, which a
// language change replaces; it shows what the button knew when it opened.
class AboutButton : public IconButton {
    Q_OBJECT

public:
    explicit AboutButton(QWidget* parent = nullptr);

    void setInfo(const AboutInfo& info) { info_ = info; }
    const AboutInfo& info() const { return info_; }
    void setBreakdown(const QString& breakdown) { info_.breakdown = breakdown; }
    AboutPopover* popover() const { return popover_; }
    bool isPopoverShown() const;

    QSize sizeHint() const override { return {22, 22}; }

private:
    void toggle();

    AboutInfo info_;
    QPointer<AboutPopover> popover_;
};

// One button of the action group: primary label, the hover fill, the press fill and muted label,
// clipped to the group's rounded outline.
class GroupButton : public HoverButton {
    Q_OBJECT

public:
    // An empty title makes an icon-only button, 28×24.
    GroupButton(QString symbol, QString title, QWidget* parent = nullptr);

    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// The export and refresh buttons in one rounded, outlined group.
class ActionGroup : public QWidget {
    Q_OBJECT

public:
    explicit ActionGroup(QWidget* parent = nullptr);

    GroupButton* exportButton() const { return export_; }
    GroupButton* refreshButton() const { return refresh_; }
    static constexpr qreal cornerRadius = 6;

signals:
    void exportRequested();
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GroupButton* export_;
    GroupButton* refresh_;
};
