#include "app/TrayStandIn.h"

#include <utility>

TrayStandIn::TrayStandIn(Actions actions, int graceMs, QObject* parent) : QObject(parent), actions_(std::move(actions)) {
    grace_.setParent(this);
    grace_.setObjectName(QStringLiteral("grace"));
    grace_.setSingleShot(true);
    // "6 s after start" to the millisecond: a coarse timer may fire 5 % early or late.
    grace_.setTimerType(Qt::PreciseTimer);
    connect(&grace_, &QTimer::timeout, this, [this] {
        graceOver_ = true;
        if (!taken_) standIn();
    });
    grace_.start(graceMs);
}

void TrayStandIn::update(bool trayThere, bool iconTaken) {
    trayThere_ = trayThere;
    const bool lost = taken_ && !iconTaken;
    taken_ = iconTaken;
    held_ = held_ || iconTaken;
    if (trayThere && !made_) {
        made_ = true;
        if (actions_.makeIcons) actions_.makeIcons();
    }
    if (lost && graceOver_) standIn();
}

void TrayStandIn::standIn() {
    if (!actions_.standIn) return;
    // A tray that lets the icons go may still be there a moment before it goes.
    if (held_) actions_.standIn(Why::trayLost);
    else if (trayThere_) actions_.standIn(Why::notTaken);
    else actions_.standIn(made_ ? Why::trayLost : Why::noTray);
}

void StandInWindow::shownForTray(bool wasOnScreen, bool bridge) {
    if (!wasOnScreen) shown_ = bridge ? Shown::bridge : Shown::standIn;
    else if (bridge) moveComing();
}

void StandInWindow::moveComing() {
    if (shown_ == Shown::standIn) shown_ = Shown::bridge;
}

void StandInWindow::moveOff() {
    if (shown_ == Shown::bridge) shown_ = Shown::standIn;
}
