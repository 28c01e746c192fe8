#pragma once
// Keeps the tray icon's menu whole at all times. A StatusNotifier host reads the menu's layout before
// it asks to show it, and shows what it read: so the menu is filled when made, and again, a moment
// later, whenever what it shows changes; never while it is open (it is then filled once it closes).

#include <QObject>
#include <functional>

class QMenu;

class TrayMenu final : public QObject {
    Q_OBJECT

public:
    using Fill = std::function<void(QMenu&)>;
    // Fills `menu` at once. `menu` must outlive this.
    TrayMenu(QMenu& menu, Fill fill, QObject* parent = nullptr);

    // Fills it again from the event loop: an item whose choice changed what the menu shows is still
    // in its signal and must not be deleted under it, and several changes make one filling.
    void refillSoon();

private:
    void refill();

    QMenu& menu_;
    Fill fill_;
    bool queued_ = false;
    bool afterClose_ = false;
};
