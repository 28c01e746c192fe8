#pragma once
// Whether a system tray is there to take the app's icons, followed as trays come and go: on X11 the
// owner of the tray selection (_NET_SYSTEM_TRAY_S<screen>, an XEmbed tray); on the session bus a
// StatusNotifierWatcher with a host registered (a watcher alone shows nothing: at login it often
// comes up before the bar that hosts its icons), and whether the watcher lists an icon of this
// process. At login the app often starts before the panel, and a panel may crash or restart at any
// time. The bus is never waited on. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace platform {

class TrayPresence final : public QObject {
    Q_OBJECT

public:
    // Over the session bus and, under Qt's xcb platform, its X connection. `ownPid` tells the
    // process ids whose icons count as ours (this process's by default).
    explicit TrayPresence(QObject* parent = nullptr);
    TrayPresence(QDBusConnection bus, QObject* parent, std::function<bool(uint pid)> ownPid = {});
    ~TrayPresence() override;

    // Whether a tray of either kind is there now.
    bool present() const { return xembedTray() || statusNotifierHost(); }
    bool xembedTray() const { return xembedOwner_ != 0; }
    // A watcher with a host registered: icons registered with it are shown.
    bool statusNotifierHost() const { return !watcherOwner_.isEmpty() && hostRegistered_; }
    // Whether the watcher lists an icon of ours while a host is registered: one a host has taken.
    bool ownIconHosted() const { return statusNotifierHost() && !ownItems_.isEmpty(); }

signals:
    // A tray came: the first, one after the last went away, or one that took over from another
    // (a panel that restarted). Every icon of the app is then to be taken in anew.
    void appeared();
    // Any tray came, went or took over, a host came or went, or the watcher's list of our icons
    // changed: what this tells may have changed.
    void changed();

private slots:
    // The watcher's signals.
    void hostRegisteredSignal();
    void hostUnregisteredSignal();
    void itemRegisteredSignal(const QString& item);
    void itemUnregisteredSignal(const QString& item);

private:
    class XWatch;
    void xembedOwnerChanged(quint32 owner);
    void watcherOwnerChanged(const QString& owner);
    void setHostRegistered(bool registered);
    void askHost();
    // The watcher's property `name`, handed to `done` when the answer comes from the watcher asked.
    void readProperty(const QString& name, std::function<void(const QVariant&)> done);
    void itemRegistered(const QString& item);
    // Sets the state a change leaves, and tells what it changed.
    void change(const std::function<void()>& apply);

    QDBusConnection bus_;
    std::function<bool(uint)> ownPid_;
    std::unique_ptr<XWatch> x_;
    quint32 xembedOwner_ = 0;
    QString watcherOwner_;     // the unique name owning the watcher's name; empty where none does
    bool hostRegistered_ = false;
    QSet<QString> ownItems_;      // the watcher's items that belong to us
    QSet<QString> pendingItems_;  // items whose owner is being asked
    quint64 generation_ = 0;   // answers asked of an earlier watcher are dropped
};

}  // namespace platform
