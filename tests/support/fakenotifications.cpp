/*
 * Stands in for the desktop notification service on a named session-bus connection of its own.
 * registerOnBus exports the object's slots and signals at the standard path, then claims the
 * service name. After that, each Notify call is recorded in shown and answered with an id. The
 * destructor gives the name and path back and drops the connection.
 */
#include "fakenotifications.h"

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotifications::FakeNotifications()
    : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")))
{
}

FakeNotifications::~FakeNotifications()
{
    bus.unregisterService(Service);
    bus.unregisterObject(Path);
    QDBusConnection::disconnectFromBus(bus.name());
}

bool FakeNotifications::registerOnBus()
{
    return bus.isConnected()
           && bus.registerObject(Path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
           && bus.registerService(Service);
}

uint FakeNotifications::Notify(const QString &app, uint, const QString &icon, const QString &summary,
                               const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // Ids count up from 100 in order of arrival, so the third notification gets 102; replacesId is
    // ignored, and every call adds an entry.
    const uint id = 100 + uint(shown.size());
    shown.append({app, icon, summary, body, actions, hints, id});
    return id;
}

QStringList FakeNotifications::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body-markup")};
}
