// A desktop's session-bus services in miniature, for the Wayland and tray tests: a StatusNotifier
// watcher whose host registers when the test says (so the app puts its icon in a "tray"), the file
// chooser and settings portals (a save answers with a file in the test's folder; the colour scheme
// is what the test says), and the host's side of a click on the icon or on one of its menu items.
//
//   vantorix-desktop-stub serve SAVE_DIR SCHEME [PICTURE]
//                                                 owns the watcher (its host at once) and the portals
//                                                 until it is ended; SCHEME is dark, light, none (no
//                                                 preference) or absent; each picture read is saved,
//                                                 enlarged, as PICTURE-SEQ.png
//   vantorix-desktop-stub portal SAVE_DIR SCHEME  the portals alone (a desktop whose panel is not up yet,
//                                                 or an X11 desktop with an XEmbed tray)
//   vantorix-desktop-stub watcher [host=WHEN] [PICTURE]
//                                                 the watcher and its host alone (the panel), to start
//                                                 late or again; the host registers WHEN: now (the
//                                                 default, right after the watcher's name), a number of
//                                                 ms after it, or never (a watcher whose bar is not up)
//   vantorix-desktop-stub notifications           a notification daemon (org.freedesktop.Notifications)
//                                                 that shows nothing and tells each message
//   vantorix-desktop-stub scheme SCHEME           the portal announces a new colour scheme
//   vantorix-desktop-stub activate                clicks the icon (as a panel at the top right would)
//   vantorix-desktop-stub menu TEXT               picks the icon's menu item whose label holds TEXT
//   vantorix-desktop-stub toggle TEXT COUNT [any-ids]
//                                                 picks that item COUNT times, reading the layout before
//                                                 each pick as a panel does; prints "toggled COUNT ids
//                                                 IDS" and fails when an item's id changed (with any-ids
//                                                 it goes on, and says how often the ids changed and
//                                                 what they were last)
//
// Each line is written whole, once everything it tells is known, so a test reads no half answer. CS
// is the moment in centiseconds of /proc/uptime, the clock the tests count with:
//   ready                          the names are claimed
//   host CS                        the host registered with the watcher
//   item CS SERVICE                an icon registered
//   icon SEQ CS INK LIGHT DARK     the host read an icon's picture (the SEQ-th read; CS when it came,
//                                  before the stub looked at it), saved as PICTURE-SEQ.png: INK is light,
//                                  dark (the colour of its inked pixels), both (a light ink in a dark
//                                  halo, or the other way round), empty or none; LIGHT and DARK say
//                                  how many pixels of the largest picture, scaled to a 22 px bar as
//                                  waybar does, stand out from a light bar and a dark one
//   layout REV N IDS : LABEL | …    the host read the icon's menu (N items, their ids comma-separated,
//                                  at the revision GetLayout gave); as a panel such as waybar does, it
//                                  reads it as soon as the icon is followed and again whenever the
//                                  menu says its layout or its items changed
//   updated REV                    the menu announced a new layout revision
//   save PATH                      the portal answered a save
//   notify CS SUMMARY / BODY       the notification daemon was given a message (its lines joined by " / ")
// The host follows icons only once it has registered: an icon that registered before waits for it,
// as on a bar that comes up after its watcher.

#include "app/support/StandingOut.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString stubService = QStringLiteral("org.vantorix.DesktopStub");

// One whole line in one write.
void say(const QString& line) {
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString nowCs() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    return QString::number(static_cast<long long>(seconds * 100));
}

int fail(const QString& why) {
    std::fprintf(stderr, "vantorix-desktop-stub: %s\n", why.toLocal8Bit().constData());
    return 1;
}

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return !hosts_.isEmpty(); }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // A service name, or an object path on the caller's connection.
        const QString item = service.startsWith(u'/') ? message.service() + service : service;
        if (!items_.contains(item)) items_ << item;
        // As a real watcher does: an item leaves with its owner.
        const QString owner = service.startsWith(u'/') ? message.service() : service;
        auto* gone = new QDBusServiceWatcher(owner, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration, this);
        connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this, item, gone] {
            items_.removeAll(item);
            gone->deleteLater();
            emit StatusNotifierItemUnregistered(item);
        });
        say(QStringLiteral("item %1 %2").arg(nowCs(), item));
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString& service) {
        if (hosts_.contains(service)) return;
        hosts_ << service;
        say(QStringLiteral("host ") + nowCs());
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QStringList items_;
    QStringList hosts_;
};

class FileChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    explicit FileChooser(QString folder) : folder_(std::move(folder)) {}
    uint version() const { return 3; }

public slots:
    QDBusObjectPath SaveFile(const QString&, const QString&, const QVariantMap& options, const QDBusMessage& message) {
        QString name = options.value(QStringLiteral("current_name")).toString();
        if (name.isEmpty() || name.contains(u'/')) name = QStringLiteral("report.html");
        const QString path = QDir(folder_).filePath(name);
        // The request's path: the one the caller derived from its token, where it gave one.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' +
                               (token.isEmpty() ? QStringLiteral("save%1").arg(++requests_) : token);
        // As a person would: a moment later, "Save" in the portal's dialog.
        QTimer::singleShot(1500, this, [handle, path] {
            QDBusMessage response =
                QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << 0u << QVariantMap{{QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(path).toString()}}};
            QDBusConnection::sessionBus().send(response);
            say(QStringLiteral("save ") + path);
        });
        return QDBusObjectPath(handle);
    }

private:
    QString folder_;
    int requests_ = 0;
};

// The colour scheme's value in the settings portal: 1 dark, 2 light, 0 no preference; none when absent.
std::optional<uint> schemeValue(const QString& scheme) {
    if (scheme == u"dark") return 1;
    if (scheme == u"light") return 2;
    if (scheme == u"none") return 0;
    return std::nullopt;
}

// The settings portal, beside the file chooser on the portal's object.
class Settings : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)

public:
    Settings(QObject* portal, std::optional<uint> scheme) : QDBusAbstractAdaptor(portal), scheme_(scheme) {}
    uint version() const { return 1; }

    void announce(std::optional<uint> scheme) {
        scheme_ = scheme;
        if (scheme_) emit SettingChanged(appearance, colorScheme, QDBusVariant(*scheme_));
    }

public slots:
    // The first version's Read: the value in one variant more.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message) {
        if (group != appearance || key != colorScheme || !scheme_) {
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme_)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString colorScheme = QStringLiteral("color-scheme");
    std::optional<uint> scheme_;
};

// A notification daemon as a desktop beside the panel runs one.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("vantorix-desktop-stub");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stub");
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        say(QStringLiteral("notify %1 %2 / %3").arg(nowCs(), summary, QString(body).replace(u'\n', QStringLiteral(" / "))));
        return ++shown_;
    }
    void CloseNotification(uint) {}

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action);

private:
    uint shown_ = 0;
};

int serveNotifications() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(QStringLiteral("no session bus"));
    static Notifications daemon;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &daemon,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return fail(QStringLiteral("could not claim the notification daemon's name"));
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

// What `scheme` asks of the serving stub.
class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vantorix.DesktopStub")

public:
    explicit Control(Settings& settings) : settings_(settings) {}

public slots:
    bool SetScheme(const QString& scheme) {
        settings_.announce(schemeValue(scheme));
        return true;
    }

private:
    Settings& settings_;
};

// The lightness of a picture's inked pixels (ARGB32 in network byte order): light, dark, or both
// (a halo).
QString inkOf(const QByteArray& argb) {
    int light = 0, dark = 0, inked = 0;
    for (qsizetype at = 0; at + 3 < argb.size(); at += 4) {
        const auto* p = reinterpret_cast<const uchar*>(argb.constData()) + at;
        if (p[0] < 128) continue;
        ++inked;
        const int lightness = (std::max({p[1], p[2], p[3]}) + std::min({p[1], p[2], p[3]})) / 2;
        if (lightness >= 160) ++light;
        if (lightness <= 95) ++dark;
    }
    if (inked == 0) return QStringLiteral("empty");
    if (light * 10 >= inked && dark * 10 >= inked) return QStringLiteral("both");
    return light > dark ? QStringLiteral("light") : QStringLiteral("dark");
}

std::optional<QVariant> readProperty(const QString& service, const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The registered icon's service and path.
std::optional<std::pair<QString, QString>> registeredItem() {
    const auto items = readProperty(watcherService, watcherPath, watcherService, QStringLiteral("RegisteredStatusNotifierItems"));
    if (!items || items->toStringList().isEmpty()) return std::nullopt;
    const QString item = items->toStringList().first();
    const qsizetype slash = item.indexOf(u'/');
    if (slash > 0) return std::make_pair(item.left(slash), item.mid(slash));
    return std::make_pair(item, QStringLiteral("/StatusNotifierItem"));
}

bool call(QDBusMessage message) {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        fail(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        return false;
    }
    return true;
}

struct MenuEntry {
    int id;
    QString label;
};

// One (ia{sv}av) layout node and the nodes under it.
void readLayoutNode(const QDBusArgument& node, std::vector<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    entries.push_back({id, properties.value(QStringLiteral("label")).toString().remove(u'_')});
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayoutNode(qvariant_cast<QDBusArgument>(child.variant()), entries);
    }
    node.endArray();
    node.endStructure();
}

std::optional<QString> menuPath(const QString& service, const QString& path) {
    const auto menu = readProperty(service, path, itemInterface, QStringLiteral("Menu"));
    if (!menu) return std::nullopt;
    return qvariant_cast<QDBusObjectPath>(*menu).path();
}

// The whole layout of the menu at `path`, its root first, and the revision it was given with.
std::optional<std::vector<MenuEntry>> menuLayout(const QString& service, const QString& path, uint* revision = nullptr) {
    QDBusMessage getLayout = QDBusMessage::createMethodCall(service, path, menuInterface, QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage layout = QDBusConnection::sessionBus().call(getLayout, QDBus::Block, 10000);
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) return std::nullopt;
    if (revision) *revision = layout.arguments().at(0).toUInt();
    std::vector<MenuEntry> entries;
    readLayoutNode(qvariant_cast<QDBusArgument>(layout.arguments().at(1)), entries);
    return entries;
}

QString ids(const std::vector<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& entry : entries)
        if (entry.id != 0) out << QString::number(entry.id);
    return out.join(u' ');
}

QString labels(const std::vector<MenuEntry>& entries) {
    QStringList out;
    for (const MenuEntry& entry : entries)
        if (entry.id != 0 && !entry.label.isEmpty()) out << entry.label;
    return out.join(QStringLiteral(" | "));
}

// A property's value, asked without waiting: `done` gets it, or nothing, once the answer comes.
void readPropertyLater(QObject* context, const QString& service, const QString& path, const QString& interface,
                       const QString& name, std::function<void(std::optional<QVariant>)> done) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 10000), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return done(std::nullopt);
        done(qvariant_cast<QDBusVariant>(reply.arguments().first()).variant());
    });
}

int iconReads = 0;

// The host's side of a registered icon: it reads the menu and the picture as a panel does, without
// ever waiting on the app (which may be asking the watcher something at that moment).
class Host : public QObject {
    Q_OBJECT

public:
    QString picturePrefix;

    void follow(const QString& service, const QString& path) {
        service_ = service;
        path_ = path;
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(service, path, itemInterface, QStringLiteral("NewIcon"), this, SLOT(readIcon()));
        readPropertyLater(this, service, path, itemInterface, QStringLiteral("Menu"), [this](std::optional<QVariant> menu) {
            if (menu) {
                menu_ = qvariant_cast<QDBusObjectPath>(*menu).path();
                QDBusConnection bus = QDBusConnection::sessionBus();
                bus.connect(service_, menu_, menuInterface, QStringLiteral("LayoutUpdated"), this,
                            SLOT(layoutUpdated(uint, int)));
                bus.connect(service_, menu_, menuInterface, QStringLiteral("ItemsPropertiesUpdated"), this,
                            SLOT(itemsUpdated(QDBusMessage)));
            }
            readLayout();
        });
        readIcon();
    }

private slots:
    void layoutUpdated(uint revision, int) {
        say(QStringLiteral("updated %1").arg(revision));
        readSoon();
    }
    // A panel applies the new texts and marks; reading the whole layout again shows the same.
    void itemsUpdated(const QDBusMessage&) { readSoon(); }
    void readIcon();

private:
    void readSoon() {
        // A burst of changes makes one reading, as a panel would redraw once.
        if (!std::exchange(layoutQueued_, true))
            QTimer::singleShot(100, this, [this] {
                layoutQueued_ = false;
                readLayout();
            });
    }
    void readLayout();
    void showIcon(const QByteArray& best, int width, int height, const QString& came);

    QString service_, path_, menu_;
    bool layoutQueued_ = false;
};

void Host::readLayout() {
    if (menu_.isEmpty()) return say(QStringLiteral("layout none"));
    QDBusMessage getLayout = QDBusMessage::createMethodCall(service_, menu_, menuInterface, QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList{QStringLiteral("label")};
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(getLayout, 10000), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage layout = w->reply();
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
            return say(QStringLiteral("layout unreadable"));
        std::vector<MenuEntry> entries;
        readLayoutNode(qvariant_cast<QDBusArgument>(layout.arguments().at(1)), entries);
        QString idList = ids(entries);
        idList.replace(u' ', u',');
        say(QStringLiteral("layout %1 %2 %3 : %4")
                .arg(layout.arguments().at(0).toUInt())
                .arg(entries.size() - 1)
                .arg(idList.isEmpty() ? QStringLiteral("-") : idList, labels(entries)));
    });
}

void Host::readIcon() {
    readPropertyLater(this, service_, path_, itemInterface, QStringLiteral("IconPixmap"), [this](std::optional<QVariant> pixmaps) {
        // The moment the picture came, before the stub looks at it.
        const QString came = nowCs();
        // The largest of the pictures offered: ARGB32, in network byte order.
        QByteArray best;
        int bestWidth = 0, bestHeight = 0;
        if (pixmaps) {
            const QDBusArgument array = qvariant_cast<QDBusArgument>(*pixmaps);
            array.beginArray();
            while (!array.atEnd()) {
                int width = 0, height = 0;
                QByteArray bytes;
                array.beginStructure();
                array >> width >> height >> bytes;
                array.endStructure();
                if (width > bestWidth && height > 0 && bytes.size() >= qsizetype(width) * height * 4) {
                    bestWidth = width;
                    bestHeight = height;
                    best = bytes;
                }
            }
            array.endArray();
        }
        showIcon(best, bestWidth, bestHeight, came);
    });
}

void Host::showIcon(const QByteArray& best, int width, int height, const QString& came) {
    const int seq = ++iconReads;
    if (best.isEmpty()) return say(QStringLiteral("icon %1 %2 none 0 0").arg(seq).arg(came));
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(best.constData()) + (qsizetype(y) * width + x) * 4;
            picture.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
    if (!picturePrefix.isEmpty()) {
        // On the grey between a light and a dark bar, as a person would look at it.
        QImage shown(picture.size() * 8, QImage::Format_ARGB32);
        shown.fill(QColor(128, 128, 128));
        QPainter(&shown).drawImage(shown.rect(), picture);
        QSaveFile file(QStringLiteral("%1-%2.png").arg(picturePrefix).arg(seq));
        if (!file.open(QIODevice::WriteOnly) || !shown.save(&file, "PNG") || !file.commit())
            fail(QStringLiteral("could not save ") + file.fileName());
    }
    // As waybar shows it: the largest picture scaled to its bar's 22 px.
    const QImage scaled = picture.scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    say(QStringLiteral("icon %1 %2 %3 %4 %5")
            .arg(seq)
            .arg(came, inkOf(best))
            .arg(standingOut(scaled, QColor(0xe5, 0xe5, 0xe5)))
            .arg(standingOut(scaled, QColor(0x22, 0x22, 0x22))));
}

// The portals: the file chooser saving into `folder`, the settings with `scheme`, and the control
// object through which `scheme` announces changes.
bool servePortal(const QString& folder, const QString& scheme) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    static FileChooser chooser(folder);
    static Settings* settings = new Settings(&chooser, schemeValue(scheme));
    static Control control(*settings);
    return bus.registerObject(portalPath, &chooser,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                  QDBusConnection::ExportAdaptors) &&
           bus.registerObject(QStringLiteral("/"), &control, QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) && bus.registerService(stubService);
}

// When the watcher's host registers: in ms after the watcher's name, or never.
using HostDelay = std::optional<int>;

// The StatusNotifier watcher, and once its host has registered (after `hostDelay`), the host's side
// of each icon that registered, as long as it stays.
bool serveWatcher(const QString& picturePrefix, HostDelay hostDelay) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    static Watcher watcher;
    static QHash<QString, Host*> hosts;
    const auto follow = [picturePrefix](const QString& item) {
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash > 0 ? item.left(slash) : item;
        const QString path = slash > 0 ? item.mid(slash) : QStringLiteral("/StatusNotifierItem");
        delete hosts.take(item);
        auto* host = new Host;
        host->picturePrefix = picturePrefix;
        hosts.insert(item, host);
        // After the registration's answer: the app may wait for it before it answers us.
        QTimer::singleShot(0, host, [host, service, path] { host->follow(service, path); });
    };
    QObject::connect(&watcher, &Watcher::StatusNotifierItemRegistered, &watcher, [follow](const QString& item) {
        if (watcher.hostRegistered()) follow(item);
    });
    QObject::connect(&watcher, &Watcher::StatusNotifierItemUnregistered, &watcher,
                     [](const QString& item) { delete hosts.take(item); });
    // The bar, up: it shows every icon registered so far.
    QObject::connect(&watcher, &Watcher::StatusNotifierHostRegistered, &watcher, [follow] {
        for (const QString& item : watcher.items()) follow(item);
    });
    const bool claimed = bus.registerObject(watcherPath, &watcher,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                                QDBusConnection::ExportAllProperties) &&
                         bus.registerService(watcherService);
    if (claimed && hostDelay)
        QTimer::singleShot(*hostDelay, &watcher, [bus] { watcher.RegisterStatusNotifierHost(bus.baseService()); });
    return claimed;
}

int serve(bool portal, bool watcher, const QString& folder, const QString& scheme, const QString& picturePrefix,
          HostDelay hostDelay = 0) {
    if (!QDBusConnection::sessionBus().isConnected()) return fail(QStringLiteral("no session bus"));
    if (portal && !servePortal(folder, scheme)) return fail(QStringLiteral("could not claim the portal's names"));
    if (watcher && !serveWatcher(picturePrefix, hostDelay)) return fail(QStringLiteral("could not claim the watcher's name"));
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

// `watcher`'s arguments: host=now|MS|never and the picture's prefix, in any order.
int serveWatcherOnly(const QStringList& args) {
    HostDelay delay = 0;
    QString picture;
    for (const QString& arg : args) {
        if (!arg.startsWith(u"host=")) {
            picture = arg;
            continue;
        }
        const QString when = arg.mid(5);
        bool ok = false;
        const int ms = when.toInt(&ok);
        if (when == u"never") delay = std::nullopt;
        else if (when == u"now") delay = 0;
        else if (ok && ms >= 0) delay = ms;
        else return fail(QStringLiteral("host= takes now, never or a number of ms: ") + arg);
    }
    return serve(false, true, QString(), QString(), picture, delay);
}

int setScheme(const QString& scheme) {
    QDBusMessage set = QDBusMessage::createMethodCall(stubService, QStringLiteral("/"), stubService, QStringLiteral("SetScheme"));
    set << scheme;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? 0 : fail(reply.errorMessage());
}

int activate() {
    const auto item = registeredItem();
    if (!item) return fail(QStringLiteral("no icon has registered"));
    QDBusMessage click = QDBusMessage::createMethodCall(item->first, item->second, itemInterface, QStringLiteral("Activate"));
    click << 1250 << 12;
    return call(click) ? 0 : 1;
}

// Picks the item holding `text` `count` times, as a panel does each time: it reads the layout, tells
// the menu it is about to show it, and clicks the item by the id that layout gave it. Each item must
// keep its id through every pick.
int toggleMenuItem(const QString& text, int count, bool anyIds) {
    const auto item = registeredItem();
    if (!item) return fail(QStringLiteral("no icon has registered"));
    const std::optional<QString> path = menuPath(item->first, item->second);
    if (!path) return fail(QStringLiteral("the icon has no menu"));
    QString first, last;
    int changes = 0;
    for (int pick = 0; pick < count; ++pick) {
        const auto entries = menuLayout(item->first, *path);
        if (!entries) return fail(QStringLiteral("no menu layout"));
        const QString now = ids(*entries);
        if (first.isEmpty()) first = now;
        if (!last.isEmpty() && now != last) ++changes;
        last = now;
        if (last != first && !anyIds)
            return fail(QStringLiteral("after %1 picks the items' ids changed: %2 -> %3").arg(pick).arg(first, last));
        QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item->first, *path, menuInterface, QStringLiteral("AboutToShow"));
        aboutToShow << 0;
        if (!call(aboutToShow)) return 1;
        const auto found = std::find_if(entries->begin(), entries->end(), [&](const MenuEntry& entry) {
            return entry.id != 0 && entry.label.contains(text, Qt::CaseInsensitive);
        });
        if (found == entries->end()) return fail(QStringLiteral("no menu item holds \"%1\"").arg(text));
        QDBusMessage event = QDBusMessage::createMethodCall(item->first, *path, menuInterface, QStringLiteral("Event"));
        event << found->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        if (!call(event)) return 1;
    }
    if (changes > 0) say(QStringLiteral("toggled %1, the ids changed %2 times, last %3").arg(count).arg(changes).arg(last));
    else say(QStringLiteral("toggled %1 ids %2").arg(count).arg(first));
    return 0;
}

int pickMenuItem(const QString& text) {
    const auto item = registeredItem();
    if (!item) return fail(QStringLiteral("no icon has registered"));
    const std::optional<QString> path = menuPath(item->first, item->second);
    if (!path) return fail(QStringLiteral("the icon has no menu"));
    // As a panel does: it shows the layout it has read, and tells the menu it is about to show it
    // only then. An item is clicked by the id that layout gave it.
    const auto entries = menuLayout(item->first, *path);
    if (!entries) return fail(QStringLiteral("no menu layout"));
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item->first, *path, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    if (!call(aboutToShow)) return 1;
    for (const MenuEntry& entry : *entries) {
        if (entry.id == 0 || !entry.label.contains(text, Qt::CaseInsensitive)) continue;
        QDBusMessage event = QDBusMessage::createMethodCall(item->first, *path, menuInterface, QStringLiteral("Event"));
        event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        return call(event) ? 0 : 1;
    }
    return fail(QStringLiteral("no menu item holds \"%1\" among: %2").arg(text, labels(*entries)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if ((args.size() == 3 || args.size() == 4) && args[0] == u"serve") return serve(true, true, args[1], args[2], args.value(3));
    if (args.size() == 3 && args[0] == u"portal") return serve(true, false, args[1], args[2], QString());
    if (args.size() <= 3 && args.value(0) == u"watcher") return serveWatcherOnly(args.mid(1));
    if ((args.size() == 3 || (args.size() == 4 && args[3] == u"any-ids")) && args[0] == u"toggle")
        return toggleMenuItem(args[1], args[2].toInt(), args.size() == 4);
    if (args.size() == 2 && args[0] == u"scheme") return setScheme(args[1]);
    if (args.size() == 1 && args[0] == u"notifications") return serveNotifications();
    if (args.size() == 1 && args[0] == u"activate") return activate();
    if (args.size() == 2 && args[0] == u"menu") return pickMenuItem(args[1]);
    std::fprintf(stderr,
                 "usage: vantorix-desktop-stub serve SAVE_DIR SCHEME [PICTURE] | portal SAVE_DIR SCHEME | "
                 "watcher [host=now|MS|never] [PICTURE] | notifications | scheme SCHEME | activate | menu TEXT | "
                 "toggle TEXT COUNT\n");
    return 2;
}

#include "desktop_stub.moc"
