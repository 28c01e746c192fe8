// A desktop's session-bus services in miniature, for the Wayland test: a StatusNotifier watcher
// with a host (so the app puts its icon in a "tray"), the file chooser portal (so a save answers
// with a file in the test's folder), and the host's side of a click on the icon or on one of the
// icon's menu items.
//
//   vantorix-desktop-stub serve SAVE_DIR   owns the watcher and the portal until it is ended
//   vantorix-desktop-stub activate         clicks the icon (as a panel at the top right would)
//   vantorix-desktop-stub menu TEXT        picks the icon's menu item whose label holds TEXT
//
// `serve` prints "item SERVICE" when an icon registers and "save PATH" when it answers a save.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <cstdio>
#include <optional>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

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
        say(QStringLiteral("item ") + item);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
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

int serve(const QString& folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(QStringLiteral("no session bus"));
    static Watcher watcher;
    static FileChooser chooser(folder);
    if (!bus.registerObject(watcherPath, &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &chooser,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(watcherService) || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        return fail(QStringLiteral("could not claim the watcher and portal names"));
    }
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

std::optional<QVariant> property(const QString& service, const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The registered icon's service and path.
std::optional<std::pair<QString, QString>> registeredItem() {
    const auto items = property(watcherService, watcherPath, watcherService, QStringLiteral("RegisteredStatusNotifierItems"));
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

int activate() {
    const auto item = registeredItem();
    if (!item) return fail(QStringLiteral("no icon has registered"));
    QDBusMessage click = QDBusMessage::createMethodCall(item->first, item->second, itemInterface, QStringLiteral("Activate"));
    click << 1250 << 12;
    return call(click) ? 0 : 1;
}

struct MenuEntry {
    int id;
    QString label;
};

// One (ia{sv}av) layout node and the nodes under it.
void readLayout(const QDBusArgument& node, std::vector<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    entries.push_back({id, properties.value(QStringLiteral("label")).toString().remove(u'_')});
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readLayout(qvariant_cast<QDBusArgument>(child.variant()), entries);
    }
    node.endArray();
    node.endStructure();
}

int pickMenuItem(const QString& text) {
    const auto item = registeredItem();
    if (!item) return fail(QStringLiteral("no icon has registered"));
    const auto menu = property(item->first, item->second, itemInterface, QStringLiteral("Menu"));
    if (!menu) return fail(QStringLiteral("the icon has no menu"));
    const QString path = qvariant_cast<QDBusObjectPath>(*menu).path();
    // A host asks the menu to fill itself before it shows it.
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item->first, path, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    if (!call(aboutToShow)) return 1;
    QDBusMessage getLayout = QDBusMessage::createMethodCall(item->first, path, menuInterface, QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage layout = QDBusConnection::sessionBus().call(getLayout, QDBus::Block, 10000);
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) return fail(QStringLiteral("no menu layout"));
    std::vector<MenuEntry> entries;
    readLayout(qvariant_cast<QDBusArgument>(layout.arguments().at(1)), entries);
    for (const MenuEntry& entry : entries) {
        if (entry.id == 0 || !entry.label.contains(text)) continue;
        QDBusMessage event = QDBusMessage::createMethodCall(item->first, path, menuInterface, QStringLiteral("Event"));
        event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        return call(event) ? 0 : 1;
    }
    QStringList labels;
    for (const MenuEntry& entry : entries) labels << entry.label;
    return fail(QStringLiteral("no menu item holds \"%1\" among: %2").arg(text, labels.join(QStringLiteral(" | "))));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == u"serve") return serve(args[1]);
    if (args.size() == 1 && args[0] == u"activate") return activate();
    if (args.size() == 2 && args[0] == u"menu") return pickMenuItem(args[1]);
    std::fprintf(stderr, "usage: vantorix-desktop-stub serve SAVE_DIR | activate | menu TEXT\n");
    return 2;
}

#include "desktop_stub.moc"
