#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

struct NewMessage;

// "3 nuovi messaggi"
QString NotificationSummary(qsizetype newCount);
// One line per message, the first three: "sender: subject", control characters left out.
QStringList NotificationLines(const QList<NewMessage> &fresh);

// Tells the desktop that new mail has come, through the freedesktop
// notification service on the session bus: the summary, the first senders and
// subjects (markup escaped: the service reads the body as markup), the
// program's icon and an action "Apri". Without the service, the fallback
// (the tray's balloon) shows the same in plain text.
class Notifier : public QObject {
    Q_OBJECT
public:
    using Fallback = std::function<void(const QString &summary, const QString &body)>;

    explicit Notifier(QObject *parent = nullptr);

    void SetFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    void Announce(qsizetype newCount, const QList<NewMessage> &fresh);

signals:
    // The user chose "Apri" on one of our notifications (or clicked the balloon).
    void openRequested();

private slots:
    void OnActionInvoked(uint id, const QString &action);

private:
    void ShowFallback(const QString &summary, const QStringList &lines);

    Fallback m_fallback;
    QList<uint> m_shown;
};
