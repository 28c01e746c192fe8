#pragma once
// An export's outcome, or why one was refused, told where the user is: the main window's status
// line says it while that window is on screen; otherwise the tray's notification does, where the
// desktop would show it. Qt draws its own on an XEmbed tray; a StatusNotifier tray hands it to the
// desktop's notification service, which is asked first, since without one (no daemon beside the
// panel, as on many Wayland desktops) the message is lost. Where none would show, the main window
// comes up with the line. Main thread only.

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
        // Whether a tray holds the icons.
        std::function<bool()> hasTray;
        // Whether the tray's notifications show on this desktop now, told to `answer` once, at once
        // or later (the desktop may have to be asked).
        std::function<void(std::function<void(bool)> answer)> askTrayNotifies;
        // The tray's notification: the text, whether it tells a failure, a written report to offer.
        std::function<void(const QString& text, bool failed, const std::optional<QString>& report)> notify;
        std::function<void()> wakeMainWindow;
    };

    ExportAnnouncer(ZQViviviViewModel& vm, Desktop desktop, QObject* parent = nullptr);

private:
    struct Outcome {
        QString text;
        bool failed;
        std::optional<QString> report;
    };
    void announce(bool offerReport);
    void tell(const Outcome& outcome, bool trayNotifies);

    ZQViviviViewModel& vm_;
    Desktop desktop_;
};
