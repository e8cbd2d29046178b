#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running copy per user and files folder: the first start holds a lock
// in the user's runtime folder and listens beside it; a later start asks it
// to come forward and ends. A lock left by a copy that died is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // filesFolder: where the account files live; copies with other folders watch other accounts.
    explicit SingleInstance(const QString &filesFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy, which from now on listens for the
    // next ones. False when another copy runs: it has been asked to come
    // forward (when it answered within a few seconds), and this one should end.
    bool Claim();

signals:
    // A later start asked this copy to show its window.
    void raiseRequested();

private:
    void Listen();

    QString m_base;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
