#pragma once
// Whether a system tray is there to take the app's icons, followed as trays come and go: on X11 the
// owner of the tray selection (_NET_SYSTEM_TRAY_S<screen>, an XEmbed tray), on the session bus the
// StatusNotifierWatcher's name. At login the app often starts before the panel, and a panel may
// crash or restart at any time. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace platform {

class TrayPresence final : public QObject {
    Q_OBJECT

public:
    // Over the session bus and, under Qt's xcb platform, its X connection.
    explicit TrayPresence(QObject* parent = nullptr);
    TrayPresence(QDBusConnection bus, QObject* parent);
    ~TrayPresence() override;

    // Whether a tray of either kind is there now. The bus is asked without waiting for its answer,
    // which comes as appeared().
    bool present() const { return xembedOwner_ != 0 || statusNotifier_; }

signals:
    // A tray came: the first, one after the last went away, or one that took over from another
    // (a panel that restarted). Every icon of the app is then to be taken in anew.
    void appeared();
    // No tray is left.
    void gone();

private:
    class XWatch;
    void xembedOwnerChanged(quint32 owner);
    void statusNotifierChanged(bool there);

    QDBusConnection bus_;
    std::unique_ptr<XWatch> x_;
    quint32 xembedOwner_ = 0;
    bool statusNotifier_ = false;
};

}  // namespace platform
