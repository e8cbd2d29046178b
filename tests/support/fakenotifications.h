#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service as a test plays it, on a connection of
// its own to the private session bus that dbus-run-session gives the test.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString app;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id;
    };

    FakeNotifications();
    ~FakeNotifications() override;

    // Takes the service's name on the bus; false when it could not.
    bool registerOnBus();

    // Every notification asked for, in order.
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities();

signals:
    // Emitted by the test, as the service does when the user picks an action.
    void ActionInvoked(uint id, const QString &action);

private:
    QDBusConnection bus;
};
