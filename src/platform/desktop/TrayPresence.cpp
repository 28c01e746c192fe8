/*
 * Follows two independent kinds of tray and merges them into appeared() and changed(). X events
 * reach XWatch's filter, which pushes the selection's owner into xembedOwnerChanged; bus signals
 * and asynchronous replies mostly end in change(), which compares the state before and after. Each
 * change of the watcher's owner raises generation_, and a reply carrying an older number is
 * dropped. An icon's name waits in pendingItems_ until the bus tells its process id, and moves to
 * ownItems_ if that process is ours.
 */
#include "platform/desktop/TrayPresence.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

#if QT_CONFIG(xcb)
// One blocking round trip. The 0 asks the server to create a missing atom, so the name resolves
// even before any tray has used it; XCB_ATOM_NONE means the request failed.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t out = reply->atom;
    std::free(reply);
    return out;
}

// The screen of the display Qt's connection was opened on ("host:display.screen").
int defaultScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searched from the last colon, so dots in a host name don't count: "a.b:0" gives screen 0,
    // "host:0.1" gives 1.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}
#endif

}  // namespace

// The tray selection on X11. A tray that takes it announces itself with a MANAGER message to the
// root window (which Qt's connection listens to for its own tray icons); its owner window's end
// tells that it went away.
class TrayPresence::XWatch final : public QAbstractNativeEventFilter {
public:
    // Runs while TrayPresence is still being built, so it calls nothing on `presence`: the first
    // owner is left in owner_ for that constructor to fetch.
    explicit XWatch(TrayPresence& presence) : presence_(presence) {
#if QT_CONFIG(xcb)
        gui_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = gui_ ? gui_->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return;
        selection_ = atom(connection_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreen()));
        manager_ = atom(connection_, "MANAGER");
        if (selection_ == XCB_ATOM_NONE || manager_ == XCB_ATOM_NONE) {
            // A null connection_ marks the watch as off: the filter then ignores events, and the
            // destructor knows no filter was installed.
            connection_ = nullptr;
            return;
        }
        // Listening before asking: a tray that comes in between is not missed.
        gui_->installNativeEventFilter(this);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        if (reply) {
            owner_ = reply->owner;
            std::free(reply);
        }
        watchOwner();
#endif
    }
    ~XWatch() override {
        // gui_ turns null by itself if the application object is destroyed first.
        if (connection_ && gui_) gui_->removeNativeEventFilter(this);
    }

    quint32 owner() const { return owner_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#if QT_CONFIG(xcb)
        if (!connection_ || eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent, as MANAGER messages are;
        // without the mask they would match no case.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // In a MANAGER message data32[0] is the time, [1] the selection taken and [2] the new
            // owner's window. Managers of other selections announce themselves the same way, hence
            // the check of [1].
            if (m->type != manager_ || m->format != 32 || m->data.data32[1] != selection_) break;
            owner_ = m->data.data32[2];
            // Before the report, because it sets owner_ back to 0 if the window is gone already.
            watchOwner();
            presence_.xembedOwnerChanged(owner_);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            // After a takeover owner_ is the new window, so the late end of the old one doesn't
            // count as the tray's going.
            if (owner_ == 0 || d->window != owner_) break;
            owner_ = 0;
            presence_.xembedOwnerChanged(0);
            break;
        }
        default: break;
        }
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        return false;  // Qt's own tray icons need these as well
    }

private:
    void watchOwner() {
#if QT_CONFIG(xcb)
        if (owner_ == 0) return;
        // Added to what this connection (Qt's) already listens to there.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, owner_), nullptr);
        if (!attributes) {
            owner_ = 0;  // gone already
            return;
        }
        // An event mask is kept per client and window, and setting it replaces the old one:
        // leaving out your_event_mask would cut off events Qt had asked for.
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(connection_, owner_, XCB_CW_EVENT_MASK, &mask);
        // The change has no reply to wait for, so without a flush it could stay in the output
        // buffer.
        xcb_flush(connection_);
#endif
    }

    TrayPresence& presence_;
    QPointer<QGuiApplication> gui_;
#if QT_CONFIG(xcb)
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = 0;
    xcb_atom_t manager_ = 0;
#endif
    // 0 means no tray; it is also what the server reports for a selection without an owner.
    quint32 owner_ = 0;
};

TrayPresence::TrayPresence(QObject* parent) : TrayPresence(QDBusConnection::sessionBus(), parent) {}

TrayPresence::TrayPresence(QDBusConnection bus, QObject* parent, std::function<bool(uint)> ownPid)
    : QObject(parent), bus_(std::move(bus)), ownPid_(std::move(ownPid)), x_(std::make_unique<XWatch>(*this)) {
    if (!ownPid_) ownPid_ = [](uint pid) { return pid == static_cast<uint>(QCoreApplication::applicationPid()); };
    // Fetched here, in the body: xembedOwner_ is declared after x_, so its initial 0 would
    // overwrite anything XWatch stored earlier.
    xembedOwner_ = x_->owner();
    // Without a bus only the X11 side is followed.
    if (!bus_.isConnected() || !bus_.interface()) return;
    auto* watcher = new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    // The watcher's signals, whichever process owns its name now or later.
    bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(hostRegisteredSignal()));
    bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(hostUnregisteredSignal()));
    bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemRegistered"), this,
                 SLOT(itemRegisteredSignal(QString)));
    bus_.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemUnregistered"), this,
                 SLOT(itemUnregisteredSignal(QString)));
    // Asked without waiting: start-up goes on, and the answer comes as a change.
    auto* asked = new QDBusPendingCallWatcher(bus_.interface()->asyncCall(QStringLiteral("GetNameOwner"), watcherService), this);
    // For example, asked at generation 0; if the owner changes first, generation_ is 1 and this
    // reply is ignored.
    const quint64 generation = generation_;
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QString> reply = *call;
        call->deleteLater();
        // An owner change seen meanwhile is newer.
        if (generation == generation_ && reply.isValid() && !reply.value().isEmpty()) watcherOwnerChanged(reply.value());
    });
}

// Defined here because XWatch is complete only in this file, and the unique_ptr needs the full
// type to delete it.
TrayPresence::~TrayPresence() = default;

// Doesn't go through change(): when one tray takes over from another, xembedTray() stays true, yet
// the icons must be taken in anew.
void TrayPresence::xembedOwnerChanged(quint32 owner) {
    xembedOwner_ = owner;
    if (owner != 0) emit appeared();
    emit changed();
}

// appeared() is sent only when the host goes from absent to present, and before changed(). An
// `apply` that leaves both answers as they were sends nothing.
void TrayPresence::change(const std::function<void()>& apply) {
    const bool wasHost = statusNotifierHost(), wasHosted = ownIconHosted();
    apply();
    if (statusNotifierHost() && !wasHost) emit appeared();
    if (statusNotifierHost() != wasHost || ownIconHosted() != wasHosted) emit changed();
}

void TrayPresence::watcherOwnerChanged(const QString& owner) {
    // The service watcher and the GetNameOwner reply may both report the same owner; a second pass
    // would wipe what was learned.
    if (owner == watcherOwner_) return;
    // A new watcher knows nothing of the last one's host and icons.
    change([&] {
        // Raised before the questions below are sent, so that they carry the new number.
        ++generation_;
        watcherOwner_ = owner;
        hostRegistered_ = false;
        ownItems_.clear();
        pendingItems_.clear();
    });
    if (owner.isEmpty()) return;
    askHost();
    // Items registered while this is under way may arrive both by signal and in this list;
    // itemRegistered copes with repeats.
    readProperty(QStringLiteral("RegisteredStatusNotifierItems"), [this](const QVariant& items) {
        for (const QString& item : items.toStringList()) itemRegistered(item);
    });
}

// `done` doesn't run on an error or a stale reply, so the state then stays as it was.
void TrayPresence::readProperty(const QString& name, std::function<void(const QVariant&)> done) {
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << name;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    const quint64 generation = generation_;
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, generation, done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (generation == generation_ && reply.isValid()) done(reply.value().variant());
    });
}

void TrayPresence::askHost() {
    readProperty(QStringLiteral("IsStatusNotifierHostRegistered"),
                 [this](const QVariant& registered) { setHostRegistered(registered.toBool()); });
}

void TrayPresence::setHostRegistered(bool registered) {
    // With no owner there is no watcher to have a host, so a late signal is ignored.
    if (registered == hostRegistered_ || watcherOwner_.isEmpty()) return;
    change([&] { hostRegistered_ = registered; });
}

void TrayPresence::hostRegisteredSignal() { setHostRegistered(true); }

// Another host may still be there: the watcher tells.
void TrayPresence::hostUnregisteredSignal() { askHost(); }

void TrayPresence::itemRegisteredSignal(const QString& item) { itemRegistered(item); }

void TrayPresence::itemUnregisteredSignal(const QString& item) {
    // Also cancels a lookup under way: its reply finds the item missing and stops.
    pendingItems_.remove(item);
    if (ownItems_.contains(item)) change([&] { ownItems_.remove(item); });
}

// For ":1.42/StatusNotifierItem" the bus is asked about ":1.42", but the whole string stays the
// key, so that the unregistered signal matches it.
void TrayPresence::itemRegistered(const QString& item) {
    // "SERVICE" or "SERVICE/PATH": the process behind the service tells whose it is.
    const QString service = item.section(u'/', 0, 0);
    if (service.isEmpty() || ownItems_.contains(item)) return;
    pendingItems_.insert(item);
    auto* asked =
        new QDBusPendingCallWatcher(bus_.interface()->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), service), this);
    const quint64 generation = generation_;
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, generation, item](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        // remove() both tests and clears: if an item was asked about twice, the first reply takes
        // it out and the second ends here.
        call->deleteLater();
        // Gone meanwhile, or listed by an earlier watcher.
        if (generation != generation_ || !pendingItems_.remove(item)) return;
        // A failed lookup leaves the item uncounted.
        if (reply.isValid() && ownPid_(reply.value())) change([&] { ownItems_.insert(item); });
    });
}

}  // namespace platform
