#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running copy per user and files folder: the first start holds a lock
// in a folder private to the user and listens beside it; a later start asks
// it to come forward and ends. The lock goes with the process that held it,
// however it ended.
//
// The folder is the user's runtime folder, or, when there is none the user
// owns, the program's own folder in the user's cache (~/.cache/tallybox,
// 0700). A start that can have no lock there, or whose holder does not
// answer, goes on alone and says so in the log: no other user can keep the
// program from starting.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // filesFolder: where the account files live; copies with other folders watch other accounts.
    explicit SingleInstance(const QString &filesFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this copy should run: it holds the lock and from now on
    // listens for the next ones, or no lock could be had. False when another
    // copy runs and has been asked to come forward: this one should end.
    bool Claim();

signals:
    // A later start asked this copy to show its window.
    void raiseRequested();

private:
    enum class LockState { Taken, Held, Unavailable };
    LockState TryLock();
    bool AskToComeForward(int waitMs) const;
    void Listen();

    // Empty when the user has no private folder for it.
    QString m_base;
    int m_lockDescriptor = -1;
    QLocalServer *m_server = nullptr;
};
