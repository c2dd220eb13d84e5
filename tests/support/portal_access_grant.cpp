// Stands in for a desktop's permission dialog on a test's private bus: answers every
// access question of the desktop portal with a grant. The portal offers its Screenshot
// only where some backend serves the Access interface, which the wlroots backend does not.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <cstdio>

namespace {

const QString AccessInterface = QStringLiteral("org.freedesktop.impl.portal.Access");

class AccessGrant : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.impl.portal.Access\">"
                              "<method name=\"AccessDialog\">"
                              "<arg type=\"o\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/>"
                              "<arg type=\"u\" direction=\"out\"/>"
                              "<arg type=\"a{sv}\" direction=\"out\"/>"
                              "</method></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != AccessInterface ||
            message.member() != QLatin1String("AccessDialog"))
            return false;
        // Response 0: granted, with no further results.
        return connection.send(message.createReply({uint(0), QVariantMap()}));
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    AccessGrant grant;
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &grant) ||
        !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.tolvagrant"))) {
        std::fprintf(stderr, "portal_access_grant: cannot serve on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
