/*
 * Announces new mail over D-Bus and turns the user's clicks back into an account key. Announce
 * sends the Notify call asynchronously. On a reply it maps the notification id to the account key
 * in m_shown; on an error it hands the plain lines to the fallback and keeps that key. The
 * service's ActionInvoked and NotificationClosed signals look ids up in m_shown or drop them, and
 * openRequested carries the key out.
 */
#include "watch/notifier.h"

#include "app/tallyboxicon.h"
#include "watch/backgroundcheck.h"
#include "session/showntext.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenAction = QStringLiteral("apri");
// A click on the notification itself.
const QString DefaultAction = QStringLiteral("default");
constexpr qsizetype LinesShown = 3;

// The image-data hint (width, height, row stride, alpha, bits per sample,
// channels, RGBA bytes): the icon reaches the service even when the program
// is not installed where the service looks for icons by name.
QDBusArgument ImageData(const QImage &image)
{
    // Converting to RGBA8888 makes the bytes match the declared 8 bits and 4 channels, whatever
    // the pixmap's own format.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return argument;
}
} // namespace

QString NotificationSummary(qsizetype newCount, const QString &account)
{
    const QString count =
        newCount == 1 ? QStringLiteral("1 nuovo messaggio") : QStringLiteral("%1 nuovi messaggi").arg(newCount);
    return count + QStringLiteral(" - ") + ShownText(account);
}

QStringList NotificationLines(const QList<NewMessage> &fresh)
{
    QStringList lines;
    // Only the newest three are listed: five fresh messages give three lines, and an empty list
    // gives none.
    for (const NewMessage &message : fresh.first(std::min(fresh.size(), LinesShown)))
        lines << ShownText(message.from) + QStringLiteral(": ") + ShownText(message.subject);
    return lines;
}

Notifier::Notifier(QObject *parent)
    : QObject(parent)
{
    // These signals come for every notification on the desktop, other programs' too; the handlers
    // act only on ids found in m_shown.
    QDBusConnection::sessionBus().connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                                          SLOT(OnActionInvoked(uint, QString)));
    QDBusConnection::sessionBus().connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                                          SLOT(OnClosed(uint)));
}

void Notifier::Announce(qsizetype newCount, const QList<NewMessage> &fresh, const QString &name, const QString &key)
{
    const QString summary = NotificationSummary(newCount, name);
    const QStringList lines = NotificationLines(fresh);
    QStringList escaped;
    for (const QString &line : lines)
        escaped << line.toHtmlEscaped();
    // What the desktop needs to file, group and sound it as new mail.
    const QVariantMap hints = {
        {QStringLiteral("category"), QStringLiteral("email.arrived")},
        {QStringLiteral("desktop-entry"), QStringLiteral("tallybox")},
        {QStringLiteral("sound-name"), QStringLiteral("message-new-email")},
        {QStringLiteral("image-data"), QVariant::fromValue(ImageData(TallyboxIcon().pixmap(48, 48).toImage()))},
    };
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // In the order of Notify's arguments: app name, 0 so a new notification is made rather than
    // one replaced, icon name, summary, body, action id and label pairs, hints, and -1 for the
    // service's own timeout.
    notify << QStringLiteral("Tallybox") << uint(0) << QStringLiteral("tallybox") << summary
           << escaped.join(u'\n')
           << QStringList{DefaultAction, QStringLiteral("Apri"), OpenAction, QStringLiteral("Apri")} << hints << -1;
    // Never a blocking call: a service that hangs must not hang the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, lines, key] {
        // Deferred because the watcher is the sender of the signal being handled; parented to
        // this, it also goes with the notifier if no reply ever comes.
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // The fallback gets the unescaped lines, since the balloon shows plain text.
        if (reply.isError())
            ShowFallback(summary, lines, key);
        else
            m_shown.insert(reply.value(), key);
    });
}

void Notifier::OnActionInvoked(uint id, const QString &action)
{
    if ((action == OpenAction || action == DefaultAction) && m_shown.contains(id))
        emit openRequested(m_shown.value(id));
}

void Notifier::OnClosed(uint id)
{
    // Keeps the hash to notifications still on the desktop, so it does not grow with every
    // announcement.
    m_shown.remove(id);
}

void Notifier::FallbackClicked()
{
    if (!m_fallbackKey.isEmpty())
        emit openRequested(m_fallbackKey);
}

void Notifier::ShowFallback(const QString &summary, const QStringList &lines, const QString &key)
{
    // Only the latest key is kept: a newer fallback replaces it, and FallbackClicked opens that
    // one.
    m_fallbackKey = key;
    if (m_fallback)
        m_fallback(summary, lines.join(u'\n'));
}
