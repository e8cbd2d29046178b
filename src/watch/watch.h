#pragma once

#include "watch/watchsettings.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class FMain;
class IntervalDialog;
class Notifier;
class TrayIcon;
class WatchedAccount;
struct RoundResult;

// The watch: checks each watched account in the background every interval,
// each on a connection of its own with its own back-off (at most
// MaxConnections at once), counts what it found in the tray and announces it
// on the desktop; never opens a box of its own. The active account's rounds
// wait while the window has a session open. The window's "&Opzioni" menu
// turns it on, sets the interval and chooses the accounts (WatchSettings).
class Watch : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 4;

    explicit Watch(FMain &window);
    ~Watch() override;

    // Once the files' folder is settled and the active account read: the settings kept there take effect.
    void Load(const QString &folder);
    // The user's own check is starting: a round of the same account under
    // way ends, and what the tray counted for it has been looked at.
    void BeforeManualCheck();
    // Starts a round of the active account now, as its schedule does when one is due.
    void StartRound();
    // No session open in the window (no check, preview, deletion or QUIT
    // under way) and no round of the active account running.
    bool RoundMayStart() const;

    // Puts the watch's icon into the tray, with its menu; done by itself once the desktop has a tray.
    void UseTray();
    // Brings the window back as it was before it went to the tray, in front.
    void ShowWindow();
    // The window's first showing, after Load: none when the desktop started
    // the program at login and the watch is on in the tray.
    void ShowAtStart(bool startedAtLogin);

    // The watched accounts in the order of the known accounts; null when the account at path is not watched.
    WatchedAccount *account(const QString &path) const;
    WatchedAccount *activeAccount() const;
    QList<WatchedAccount *> accounts() const;
    // Rounds on a connection now.
    int connectionsInUse() const;

    Notifier &notifier() { return *m_notifier; }
    // Null when the desktop has no tray.
    TrayIcon *tray() { return m_tray.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UseTrayWhenAvailable();
    void SetEnabled(bool enabled);
    void AskInterval();
    void AskWatched();
    void SaveSettings();
    QString ActivePath() const;
    bool WindowFree() const;
    void FollowWatched();
    void Due(WatchedAccount &account);
    void StartRound(WatchedAccount &account);
    void StartWaiting();
    void RoundFinished(WatchedAccount &account, const RoundResult &result);
    void ShowInTray();
    bool WindowShown() const;
    void ToggleWindow();
    void CheckNow();
    void OpenAccount(const QString &path);

    FMain &m_window;
    QString m_folder;
    WatchSettings m_settings;
    std::vector<std::unique_ptr<WatchedAccount>> m_accounts;
    // Due, waiting for a connection to come free.
    QList<WatchedAccount *> m_waiting;
    // No longer watched while a round was being prepared: they go once the stack is clear of them.
    std::vector<std::unique_ptr<WatchedAccount>> m_dropped;
    int m_preparing = 0;
    Notifier *m_notifier = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    IntervalDialog *m_intervalDialog = nullptr;
};
