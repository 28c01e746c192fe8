#pragma once
// An export's outcome, or why one was refused, told where the user is: the main window's status
// line says it while that window is on screen; otherwise the tray's notification does, and where the
// desktop shows no notifications, the main window comes up with the line. Main thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class ZQViviviViewModel;

class ExportAnnouncer : public QObject {
    Q_OBJECT

public:
    struct Desktop {
        std::function<bool()> mainWindowOnScreen;
        // Whether a tray holds the icons, and whether its notifications show on this desktop.
        std::function<bool()> hasTray;
        std::function<bool()> trayNotifies;
        // The tray's notification: the text, whether it tells a failure, a written report to offer.
        std::function<void(const QString& text, bool failed, const std::optional<QString>& report)> notify;
        std::function<void()> wakeMainWindow;
    };

    ExportAnnouncer(ZQViviviViewModel& vm, Desktop desktop, QObject* parent = nullptr);

private:
    void announce(bool offerReport);

    ZQViviviViewModel& vm_;
    Desktop desktop_;
};
