#include "viewmodel/QtWindowInspector.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

QtWindowInspector::QtWindowInspector() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QtWindowInspector::~QtWindowInspector() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

WindowFacts QtWindowInspector::factsOf(const QWindow& window) {
    WindowFacts facts;
    const QString name = window.objectName();
    if (window.type() == Qt::Popup || window.flags().testFlag(Qt::WindowStaysOnTopHint)) {
        facts.role = WindowRole::popover;
    } else if (name.startsWith(mainWindowName)) {
        facts.role = WindowRole::main;
    } else if (name.startsWith(timelineWindowName)) {
        facts.role = WindowRole::timeline;
    }
    facts.visible = window.isVisible();
    facts.minimized = window.windowStates().testFlag(Qt::WindowMinimized);
    facts.exposed = window.isExposed();
    facts.sheet = facts.role == WindowRole::other && window.transientParent() != nullptr;
    facts.height = window.height();
    return facts;
}

std::vector<WindowFacts> QtWindowInspector::windows() const {
    std::vector<WindowFacts> result;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) result.push_back(factsOf(*window));
    return result;
}

void QtWindowInspector::setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

bool QtWindowInspector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowStateChange:
        break;
    default:
        return false;
    }
    if (!watched->isWindowType() || reportQueued_ || !onChange_) return false;
    // Queued: a closing window is still visible while its close event is delivered.
    reportQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reportQueued_ = false;
            if (onChange_) onChange_();
        },
        Qt::QueuedConnection);
    return false;
}
