#pragma once

#include "watch/watchsettings.h"

#include <QObject>

#include <memory>

class BackgroundCheck;
class FMain;
class IntervalDialog;
class Notifier;
class TrayIcon;
class WatchSchedule;
struct RoundResult;

// The watch: checks the active account in the background every interval
// while the window has no session open, counts what it found in the tray and
// announces it on the desktop; never opens a box of its own. The window's
// "&Opzioni" menu turns it on and sets the interval (WatchSettings).
class Watch : public QObject {
    Q_OBJECT
public:
    explicit Watch(FMain &window);
    ~Watch() override;

    // Once the files' folder is settled: the settings kept there take effect.
    void Load(const QString &folder);
    // The user's own check is starting: a round under way ends, and what the tray counted has been looked at.
    void BeforeManualCheck();
    // Starts a round now, as the schedule does when one is due.
    void StartRound();
    // No session open in the window (no check, preview, deletion or QUIT under way) and no round running.
    bool RoundMayStart() const;

    // Puts the watch's icon into the tray, with its menu; done by itself once the desktop has a tray.
    void UseTray();

    BackgroundCheck &check() { return *m_check; }
    Notifier &notifier() { return *m_notifier; }
    // Null when the desktop has no tray.
    TrayIcon *tray() { return m_tray.get(); }
    WatchSchedule &schedule() { return *m_schedule; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UseTrayWhenAvailable();
    void SetEnabled(bool enabled);
    void AskInterval();
    void SaveSettings();
    void RoundFinished(const RoundResult &result);
    QString AccountName() const;
    bool WindowShown() const;
    void ShowWindow();
    void ToggleWindow();
    void CheckNow();

    FMain &m_window;
    QString m_folder;
    WatchSettings m_settings;
    BackgroundCheck *m_check = nullptr;
    WatchSchedule *m_schedule = nullptr;
    Notifier *m_notifier = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    IntervalDialog *m_intervalDialog = nullptr;
    // Found by the rounds since the user last checked.
    qsizetype m_unseen = 0;
    bool m_interrupted = false;
};
