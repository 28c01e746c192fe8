#include "ui/common/DetachedMenu.h"

#include "ui/common/Accessibility.h"
#include "ui_style/MenuChoice.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace DetachedMenu {
namespace {

const QString guardName = QStringLiteral("DetachedMenu.clearOfPointer");

// Moves its menu as it is shown: Qt has placed it by then, and the window is not yet on screen.
class PointerGuard : public QObject {
public:
    explicit PointerGuard(QMenu& menu) : QObject(&menu), menu_(menu) {
        setObjectName(guardName);
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &menu_ && event->type() == QEvent::Show) {
            const QPoint pointer = QCursor::pos();
            const QScreen* screen = QGuiApplication::screenAt(pointer);
            if (!screen) screen = menu_.screen();
            if (screen) {
                const QPoint to = clearOfPointer(menu_.geometry(), pointer, screen->availableGeometry());
                if (to != menu_.pos()) menu_.move(to);
            }
        }
        return false;
    }

private:
    QMenu& menu_;
};

// Closes its popup when the window it watches goes off screen.
class WindowWatch : public QObject {
public:
    WindowWatch(QWidget& popup, QWidget& window) : QObject(&popup), popup_(popup) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool gone = event->type() == QEvent::Hide ||
                          (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized());
        if (gone) windowGone();
        return false;
    }

    virtual void windowGone() {
        if (popup_.isVisible()) popup_.close();
    }

    QWidget& popup_;
};

// A menu's watch: what the menu's items were for went with the window, so they act no more, even
// when something still triggers them (a screen reader, a queued key).
class MenuWatch : public WindowWatch {
public:
    MenuWatch(QMenu& menu, QWidget& owner) : WindowWatch(menu, *owner.window()) {
        connect(&owner, &QObject::destroyed, this, [this] { windowGone(); });
    }

protected:
    void windowGone() override {
        for (QAction* item : popup_.actions()) item->setEnabled(false);
        WindowWatch::windowGone();
    }
};

}  // namespace

QMenu* create() {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    keepClearOfPointer(*menu);
    // Qt has given the focus back by the time the menu hides, whether by Escape, a choice or its
    // window going; a screen reader hears of it before the window system's own account of the
    // window regaining its focus, which it would otherwise read as a window coming up.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &Accessibility::tellFocusReturned);
    return menu;
}

QAction* addCommand(QMenu& menu, const QString& title, const QObject* receiver, std::function<void()> command) {
    QAction* item = menu.addAction(MenuChoice::menuText(title));
    QObject::connect(item, &QAction::triggered, receiver, std::move(command));
    return item;
}

void open(QMenu* menu, const QPoint& globalPos) {
    menu->popup(globalPos);
}

void open(QMenu* menu, const QPoint& globalPos, QWidget& owner) {
    new MenuWatch(*menu, owner);
    open(menu, globalPos);
}

QPoint clearOfPointer(const QRect& placed, const QPoint& pointer, const QRect& screen) {
    if (!placed.contains(pointer) || placed.topLeft() == pointer) return placed.topLeft();
    const int width = placed.width();
    const int height = placed.height();
    if (pointer.x() + width <= screen.right()) return {pointer.x() + 1, placed.y()};
    if (pointer.x() - width >= screen.left()) return {pointer.x() - width, placed.y()};
    if (pointer.y() + height <= screen.bottom()) return {placed.x(), pointer.y() + 1};
    if (pointer.y() - height >= screen.top()) return {placed.x(), pointer.y() - height};
    return placed.topLeft();
}

void closeWithWindow(QWidget& popup) {
    if (QWidget* parent = popup.parentWidget()) new WindowWatch(popup, *parent->window());
}

void keepClearOfPointer(QMenu& menu) {
    if (menu.findChild<QObject*>(guardName, Qt::FindDirectChildrenOnly)) return;
    new PointerGuard(menu);
}

}  // namespace DetachedMenu
