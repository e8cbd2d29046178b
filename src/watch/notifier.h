#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

struct NewMessage;

// "3 nuovi messaggi - lavoro", the name as shown text.
QString NotificationSummary(qsizetype newCount, const QString &account);
// One line per message, the first three: "sender: subject", as shown text.
QStringList NotificationLines(const QList<NewMessage> &fresh);

// Tells the desktop that new mail has come, through the freedesktop
// notification service on the session bus: the summary, the first senders and
// subjects (markup escaped: the service reads the body as markup), the
// program's icon, the default action (a click on the notification) and
// "Apri". Without the service, the fallback (the tray's balloon) shows the
// same in plain text.
class Notifier : public QObject {
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString &summary, const QString &body)>;

    explicit Notifier(QObject *parent = nullptr);

    void SetFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    // New mail in the account named name, which key stands for.
    void Announce(qsizetype newCount, const QList<NewMessage> &fresh, const QString &name, const QString &key);
    // The user clicked the balloon: it was the latest fallback's.
    void FallbackClicked();

signals:
    // The user clicked one of our notifications or chose its "Apri": the key of its account.
    void openRequested(const QString &key);

private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnClosed(uint id);

private:
    void ShowFallback(const QString &summary, const QStringList &lines, const QString &key);

    Fallback m_fallback;
    // The account key of each notification still on the desktop.
    QHash<uint, QString> m_shown;
    QString m_fallbackKey;
};
