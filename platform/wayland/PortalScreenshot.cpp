#include "platform/wayland/PortalScreenshot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <atomic>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString RequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal answers a request with the Response signal of a request object of its own.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    bool Answered = false;
    uint Code = 2;
    QVariantMap Results;
    QEventLoop Loop;

public slots:
    void Response(uint code, const QVariantMap& results) {
        Answered = true;
        Code = code;
        Results = results;
        Loop.quit();
    }
};

QString UniqueSuffix() {
    static std::atomic<int> counter{0};
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') +
           QString::number(++counter);
}

// The request object's path is known before the call from our name on the bus and the
// token we pass, so the answer cannot slip past before we listen.
QString ExpectedRequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Matched by path, not by the portal's name: the portal may only start with our call, and
// a signal from an owner the connection has not learnt yet would be dropped.
bool Listen(QDBusConnection& bus, const QString& path, ResponseWaiter& waiter) {
    return bus.connect(QString(), path, RequestInterface, QStringLiteral("Response"), &waiter,
                       SLOT(Response(uint, QVariantMap)));
}

QString TimeoutFailure(std::chrono::milliseconds timeout) {
    return QStringLiteral("the desktop portal's screenshot did not come within %1 s")
        .arg(double(timeout.count()) / 1000.0);
}

QString CallFailure(const QDBusError& error, std::chrono::milliseconds timeout) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
        return QStringLiteral("no desktop portal on the session bus");
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
        return QStringLiteral("the desktop portal offers no Screenshot");
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return TimeoutFailure(timeout);
    default:
        // The portal names a missing interface in the message of a generic error.
        if (error.message().contains(QStringLiteral("org.freedesktop.portal.Screenshot")))
            return QStringLiteral("the desktop portal offers no Screenshot");
        return QStringLiteral("the desktop portal failed: %1").arg(error.message());
    }
}

QString ResponseFailure(uint code) {
    return code == 1 ? QStringLiteral("the desktop portal's screenshot was cancelled")
                     : QStringLiteral("the desktop portal refused the screenshot");
}

// A file written while we waited was made for this request. File systems stamp times
// from a coarse clock, a tick behind the one we read, hence the slack.
bool MadeSince(const QString& file, const QDateTime& asked) {
    return QFileInfo(file).lastModified() >= asked.addSecs(-1);
}

PortalScreenshot ReadAnswer(const QVariantMap& results, const QDateTime& asked, QString& failure) {
    PortalScreenshot shot;
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    shot.File = uri.toLocalFile();
    if (shot.File.isEmpty()) {
        failure = QStringLiteral("the desktop portal named no local file");
        return shot;
    }
    shot.Image = QImage(shot.File);
    if (shot.Image.isNull()) {
        failure = QStringLiteral("the desktop portal's file %1 could not be read").arg(shot.File);
        return shot;
    }
    shot.Image = shot.Image.convertToFormat(QImage::Format_RGB32);
    if (MadeSince(shot.File, asked))
        shot.Removed = QFile::remove(shot.File);
    return shot;
}

QDBusMessage ScreenshotCall(const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false}};
    call << QString() << options;
    return call;
}

// The request object the portal answers on: portals older than the handle token choose
// its path themselves.
QString RequestHandle(const QDBusMessage& reply, const QString& expected) {
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    return handle.isEmpty() ? expected : handle;
}

// Waits for the answer until the deadline; a request left unanswered is closed.
bool AwaitResponse(QDBusConnection& bus, const QString& handle, const QDeadlineTimer& deadline,
                   ResponseWaiter& waiter) {
    if (!waiter.Answered) {
        QTimer::singleShot(int(deadline.remainingTime()), &waiter.Loop, &QEventLoop::quit);
        waiter.Loop.exec();
    }
    if (!waiter.Answered)
        bus.call(QDBusMessage::createMethodCall(PortalService, handle, RequestInterface,
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
    return waiter.Answered;
}

PortalScreenshot Ask(QDBusConnection& bus, std::chrono::milliseconds timeout, QString& failure) {
    const QDeadlineTimer deadline(timeout);
    const QString token = QStringLiteral("tolva") + UniqueSuffix();
    ResponseWaiter waiter;
    const QString expected = ExpectedRequestPath(bus, token);
    Listen(bus, expected, waiter);
    const QDateTime asked = QDateTime::currentDateTime();
    const QDBusMessage reply =
        bus.call(ScreenshotCall(token), QDBus::Block, int(deadline.remainingTime()));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure = CallFailure(QDBusError(reply), timeout);
        return {};
    }
    const QString handle = RequestHandle(reply, expected);
    if (handle != expected)
        Listen(bus, handle, waiter);
    if (!AwaitResponse(bus, handle, deadline, waiter)) {
        failure = TimeoutFailure(timeout);
        return {};
    }
    if (waiter.Code != 0) {
        failure = ResponseFailure(waiter.Code);
        return {};
    }
    return ReadAnswer(waiter.Results, asked, failure);
}

// The session bus as the environment names it now: the bus library reads it only once.
QString SessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : QStringLiteral("unix:path=") + runtime + "/bus";
}

} // namespace

PortalScreenshot TakePortalScreenshot(std::chrono::milliseconds timeout, QString& failure) {
    const QString name = QStringLiteral("tolva-portal-") + UniqueSuffix();
    PortalScreenshot shot;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(SessionBusAddress(), name);
        if (!bus.isConnected())
            failure = QStringLiteral("no session bus for the desktop portal");
        else
            shot = Ask(bus, timeout, failure);
    }
    QDBusConnection::disconnectFromBus(name);
    return shot;
}

#include "PortalScreenshot.moc"
