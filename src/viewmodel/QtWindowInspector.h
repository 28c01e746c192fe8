#pragma once
// The real window inspector: Qt's top-level windows, told apart by their object names
// ("vantorix.main…", "vantorix.timeline…", "vantorix.popover…"; a widget's window carries the
// widget's name). Window events are watched with an application-wide event filter and reported
// once per burst, from the event loop, after Qt has applied them.

#include "viewmodel/WindowInspector.h"

#include <QObject>
#include <QString>

class QWindow;

class QtWindowInspector final : public QObject, public WindowInspector {
    Q_OBJECT
public:
    static inline const QString mainWindowName = QStringLiteral("vantorix.main");
    static inline const QString timelineWindowName = QStringLiteral("vantorix.timeline");
    // The tray's panel alone; its menu and every other popup are not the popover.
    static inline const QString popoverWindowName = QStringLiteral("vantorix.popover");

    // Needs a QGuiApplication; main thread.
    QtWindowInspector();
    ~QtWindowInspector() override;

    std::vector<WindowFacts> windows() const override;
    std::optional<WindowFacts> keyWindow() const override;
    void setOnChange(std::function<void()> handler) override;

    static WindowFacts factsOf(const QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onChange_;
    bool reportQueued_ = false;
};
