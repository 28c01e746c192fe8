/*
 * Runs trayCame at the first trayAppeared, or noTray if the timer ends before it.
 */
#include "app/TrayWait.h"

#include <utility>

TrayWait::TrayWait(bool trayThere, Actions actions, int waitMs, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
    grace_.setSingleShot(true);
    connect(&grace_, &QTimer::timeout, this, [this] {
        if (!came_ && actions_.noTray) actions_.noTray();
    });
    if (trayThere) {
        // This runs trayCame inside the constructor, before the caller has the object.
        trayAppeared();
        return;
    }
    grace_.start(waitMs);
}

void TrayWait::trayAppeared() {
    if (came_) return;
    came_ = true;
    grace_.stop();
    if (actions_.trayCame) actions_.trayCame();
}
