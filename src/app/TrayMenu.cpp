/*
 * Fills a menu through a callback, at construction and then from a zero timer; queued_ merges
 * repeated requests, and afterClose_ holds one over while the menu is open.
 */
#include "app/TrayMenu.h"

#include <QMenu>
#include <QTimer>
#include <utility>

TrayMenu::TrayMenu(QMenu& menu, Fill fill, QObject* parent) : QObject(parent), menu_(menu), fill_(std::move(fill)) {
    connect(&menu_, &QMenu::aboutToHide, this, [this] {
        if (std::exchange(afterClose_, false)) refillSoon();
    });
    refill();
}

void TrayMenu::refillSoon() {
    if (std::exchange(queued_, true)) return;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request made during the filling queues another.
        queued_ = false;
        refill();
    });
}

void TrayMenu::refill() {
    if (menu_.isVisible()) {
        afterClose_ = true;
        return;
    }
    if (!fill_) return;
    fill_(menu_);
    // A menu shown before keeps the size of its old texts otherwise.
    menu_.adjustSize();
}
