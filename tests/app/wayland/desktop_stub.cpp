// A desktop's session-bus services in miniature, for the Wayland test: a StatusNotifier watcher
// with a host (so the app puts its icon in a "tray"), the file chooser and settings portals (a save
// answers with a file in the test's folder; the colour scheme is what the test says), and the
// host's side of a click on the icon or on one of the icon's menu items.
//
//   vantorix-desktop-stub serve SAVE_DIR SCHEME [PICTURE.png]
//                                                 owns the watcher and the portals until it is ended;
//                                                 SCHEME is dark, light, none (no preference) or absent;
//                                                 each picture read is saved, enlarged, as PICTURE.png
//   vantorix-desktop-stub portal SAVE_DIR SCHEME  the portals alone (a desktop whose panel is not up yet,
//                                                 or an X11 desktop with an XEmbed tray)
//   vantorix-desktop-stub watcher [PICTURE.png]   the watcher and its host alone (the panel), to start
//                                                 late or again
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
// The watcher prints "item SERVICE" when an icon registers, the portal "save PATH" when it answers a
// save. As a panel such as waybar does, the host reads the icon's menu layout as soon as the icon
// registers and again whenever the menu says its layout or its items changed, and prints
// "layout N: LABEL | LABEL…" (N items) and "ids REVISION: ID ID…" (the revision GetLayout gave), and
// "updated REVISION" for each LayoutUpdated; and it reads the icon's picture at once and on each new
// icon, and prints "icon light", "icon dark" (the colour of its inked pixels) or "icon both" (a light
// ink in a dark halo, or the other way round), then "stands out LIGHT DARK": how many pixels of the
// largest picture, scaled to a 22 px bar as waybar does, stand out from a light bar and a dark one.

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
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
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

void say(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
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
    bool hostRegistered() const { return true; }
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
        say(QStringLiteral("item ") + item);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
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

// The host's side of a registered icon: it reads the menu and the picture as a panel does, without
// ever waiting on the app (which may be asking the watcher something at that moment).
class Host : public QObject {
    Q_OBJECT

public:
    QString picturePath;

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
    void showIcon(const QByteArray& best, int width, int height);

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
        say(QStringLiteral("layout %1: %2").arg(entries.size() - 1).arg(labels(entries)));
        say(QStringLiteral("ids %1: %2").arg(layout.arguments().at(0).toUInt()).arg(ids(entries)));
    });
}

void Host::readIcon() {
    readPropertyLater(this, service_, path_, itemInterface, QStringLiteral("IconPixmap"), [this](std::optional<QVariant> pixmaps) {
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
        showIcon(best, bestWidth, bestHeight);
    });
}

void Host::showIcon(const QByteArray& best, int width, int height) {
    say(QStringLiteral("icon ") + (best.isEmpty() ? QStringLiteral("none") : inkOf(best)));
    if (best.isEmpty()) return;
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(best.constData()) + (qsizetype(y) * width + x) * 4;
            picture.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        }
    if (!picturePath.isEmpty()) {
        // On the grey between a light and a dark bar, as a person would look at it.
        QImage shown(picture.size() * 8, QImage::Format_ARGB32);
        shown.fill(QColor(128, 128, 128));
        QPainter(&shown).drawImage(shown.rect(), picture);
        shown.save(picturePath, "PNG");
    }
    // As waybar shows it: the largest picture scaled to its bar's 22 px.
    const QImage scaled = picture.scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    say(QStringLiteral("stands out %1 %2")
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

// The StatusNotifier watcher, and a host for each icon that registers, as long as it stays.
bool serveWatcher(const QString& picturePath) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    static Watcher watcher;
    static QHash<QString, Host*> hosts;
    QObject::connect(&watcher, &Watcher::StatusNotifierItemRegistered, &watcher, [picturePath](const QString& item) {
        const qsizetype slash = item.indexOf(u'/');
        const QString service = slash > 0 ? item.left(slash) : item;
        const QString path = slash > 0 ? item.mid(slash) : QStringLiteral("/StatusNotifierItem");
        delete hosts.take(item);
        auto* host = new Host;
        host->picturePath = picturePath;
        hosts.insert(item, host);
        // After the registration's answer: the app may wait for it before it answers us.
        QTimer::singleShot(0, host, [host, service, path] { host->follow(service, path); });
    });
    QObject::connect(&watcher, &Watcher::StatusNotifierItemUnregistered, &watcher,
                     [](const QString& item) { delete hosts.take(item); });
    return bus.registerObject(watcherPath, &watcher,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties) &&
           bus.registerService(watcherService);
}

int serve(bool portal, bool watcher, const QString& folder, const QString& scheme, const QString& picturePath) {
    if (!QDBusConnection::sessionBus().isConnected()) return fail(QStringLiteral("no session bus"));
    if (portal && !servePortal(folder, scheme)) return fail(QStringLiteral("could not claim the portal's names"));
    if (watcher && !serveWatcher(picturePath)) return fail(QStringLiteral("could not claim the watcher's name"));
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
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
    if (args.size() <= 2 && args.value(0) == u"watcher") return serve(false, true, QString(), QString(), args.value(1));
    if ((args.size() == 3 || (args.size() == 4 && args[3] == u"any-ids")) && args[0] == u"toggle")
        return toggleMenuItem(args[1], args[2].toInt(), args.size() == 4);
    if (args.size() == 2 && args[0] == u"scheme") return setScheme(args[1]);
    if (args.size() == 1 && args[0] == u"activate") return activate();
    if (args.size() == 2 && args[0] == u"menu") return pickMenuItem(args[1]);
    std::fprintf(stderr,
                 "usage: vantorix-desktop-stub serve SAVE_DIR SCHEME [PICTURE.png] | portal SAVE_DIR SCHEME | "
                 "watcher [PICTURE.png] | scheme SCHEME | activate | menu TEXT | toggle TEXT COUNT\n");
    return 2;
}

#include "desktop_stub.moc"
