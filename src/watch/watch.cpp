#include "watch/watch.h"

#include "signin/accesstokens.h"
#include "accounts/faccount.h"
#include "accounts/passwordplace.h"
#include "app/fmain.h"
#include "watch/intervaldialog.h"
#include "app/messageboxes.h"
#include "watch/notifier.h"
#include "app/tallyboxicon.h"
#include "app/texthelpers.h"
#include "watch/trayicon.h"
#include "watch/watchschedule.h"
#include "watch/backgroundcheck.h"
#include "app/windowsession.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <utility>

Watch::Watch(FMain &window)
    : QObject(&window),
      m_window(window)
{
    m_schedule = new WatchSchedule([this] { return RoundMayStart(); }, WatchSchedule::RealMinuteMs, this);
    connect(m_schedule, &WatchSchedule::due, this, &Watch::StartRound);
    m_notifier = new Notifier(this);
    connect(m_notifier, &Notifier::openRequested, this, &Watch::CheckNow);
    UseTrayWhenAvailable();
    connect(m_window.MAutomatico, &QAction::toggled, this, &Watch::SetEnabled);
    connect(m_window.MIntervallo, &QAction::triggered, this, &Watch::AskInterval);
    m_window.installEventFilter(this);
}

Watch::~Watch() = default;

void Watch::UseTrayWhenAvailable()
{
    // A desktop's tray may come up after the program.
    if (!m_tray && QSystemTrayIcon::isSystemTrayAvailable())
        UseTray();
}

void Watch::UseTray()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<TrayIcon>(TallyboxIcon(), [this] { return WindowShown(); });
    connect(m_tray.get(), &TrayIcon::checkNowRequested, this, &Watch::CheckNow);
    connect(m_tray.get(), &TrayIcon::toggleWindowRequested, this, &Watch::ToggleWindow);
    connect(m_tray.get(), &TrayIcon::quitRequested, &m_window, &QWidget::close);
    connect(m_tray.get(), &TrayIcon::balloonClicked, this, &Watch::CheckNow);
    m_notifier->SetFallback(
        [this](const QString &summary, const QString &body) { m_tray->ShowBalloon(summary, body); });
    m_tray->ShowCount(m_unseen, AccountName());
    m_tray->icon().setVisible(m_settings.enabled);
}

void Watch::Load(const QString &folder)
{
    m_folder = folder;
    m_check = new BackgroundCheck(folder, this);
    m_check->setTimeOutMs(m_window.TimeOut->interval());
    connect(m_check, &BackgroundCheck::finished, this, &Watch::RoundFinished);
    m_settings = WatchSettings::Load(folder);
    m_schedule->SetIntervalMinutes(m_settings.intervalMinutes);
    // Checking the action turns the watch on through its toggled signal.
    m_window.MAutomatico->setChecked(m_settings.enabled);
}

void Watch::SetEnabled(bool enabled)
{
    m_settings.enabled = enabled;
    SaveSettings();
    m_schedule->SetEnabled(enabled);
    UseTrayWhenAvailable();
    if (m_tray)
        m_tray->icon().setVisible(enabled);
}

void Watch::AskInterval()
{
    if (!m_intervalDialog)
        m_intervalDialog = new IntervalDialog(&m_window);
    const std::optional<int> minutes = m_intervalDialog->Ask(m_settings.intervalMinutes);
    if (!minutes)
        return;
    m_settings.intervalMinutes = *minutes;
    SaveSettings();
    m_schedule->SetIntervalMinutes(*minutes);
}

void Watch::SaveSettings()
{
    if (!m_folder.isEmpty() && !m_settings.Save(m_folder))
        ShowError(&m_window, QStringLiteral("Errore di scrittura delle opzioni..."));
}

void Watch::BeforeManualCheck()
{
    m_unseen = 0;
    if (m_tray)
        m_tray->ShowCount(0, AccountName());
    if (m_check && m_check->Running()) {
        m_interrupted = true;
        m_check->Abort();
    }
}

namespace {
// A round that ended before it reached the server.
RoundResult Unstarted(RoundResult::Outcome outcome, const QString &failure = QString())
{
    RoundResult result;
    result.outcome = outcome;
    result.failure = failure;
    return result;
}
} // namespace

void Watch::StartRound()
{
    FAccount &active = *m_window.accountDialog();
    const AccountBoxes boxes = active.boxes();
    WatchAccount account{boxes.Login->text(),    boxes.Password->text(), boxes.MailHost->text(),
                         boxes.HostPort->text(), {},                     active.activeSettings().security};
    if (active.activeSettings().oauth) {
        const AccessTokenResult token = CurrentAccessToken(active.activePath(), active.activeSettings());
        if (token.outcome != AccessTokenResult::Outcome::Ok)
            return RoundFinished(Unstarted(RoundResult::Outcome::Failed, token.detail));
        // The token server took its time; a session opened meanwhile goes first.
        if (!RoundMayStart()) {
            m_interrupted = true;
            return RoundFinished(Unstarted(RoundResult::Outcome::Skipped));
        }
        account.bearerToken = token.token;
    } else if (!PasswordAtHand(active)) {
        // A round never asks: without the password (asked at each check, or not
        // given by the keyring) it is skipped until a check has it.
        return RoundFinished(Unstarted(RoundResult::Outcome::Skipped,
                                       QStringLiteral("Password non disponibile: la chiede il prossimo controllo")));
    }
    m_check->Start(account);
}

void Watch::RoundFinished(const RoundResult &result)
{
    UseTrayWhenAvailable();
    if (std::exchange(m_interrupted, false)) {
        m_schedule->RoundFinished(WatchSchedule::RoundEnd::Interrupted);
        return;
    }
    if (result.tokenRefused)
        DropAccessToken(m_window.accountDialog()->activePath());
    if (result.outcome != RoundResult::Outcome::Done) {
        m_schedule->RoundFinished(WatchSchedule::RoundEnd::Failed);
        if (m_tray)
            m_tray->ShowFailure(result.failure);
        return;
    }
    m_schedule->RoundFinished(WatchSchedule::RoundEnd::Succeeded);
    m_unseen += result.newCount;
    if (m_tray)
        m_tray->ShowCount(m_unseen, AccountName());
    if (result.newCount > 0)
        m_notifier->Announce(result.newCount, result.fresh);
    // Known from now on, once the user has been told: never before.
    QString why;
    if (!m_check->Record(result, &why) && m_tray)
        m_tray->ShowFailure(why);
}

bool Watch::RoundMayStart() const
{
    const WindowSession &session = *m_window.session();
    // Look is hidden while a session is open; the window itself may be in the tray.
    return !m_window.Look->isHidden() && !session.Busy() && !session.QuitPending() && !m_check->Running();
}

// The active account as the window's label names it, without the label's lead-in.
QString Watch::AccountName() const
{
    const QString info = m_window.Info->text();
    return TrimBlanks(info.mid(info.indexOf(u':') + 1));
}

bool Watch::eventFilter(QObject *watched, QEvent *event)
{
    // With the watch on, a minimised window goes to the tray; once the state change is over.
    if (event->type() == QEvent::WindowStateChange && m_tray && m_settings.enabled && m_window.isMinimized())
        QTimer::singleShot(0, &m_window, &QWidget::hide);
    return QObject::eventFilter(watched, event);
}

bool Watch::WindowShown() const
{
    return m_window.isVisible() && !m_window.isMinimized();
}

void Watch::ShowWindow()
{
    // Back as it was before minimising: a maximised window stays maximised.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void Watch::ToggleWindow()
{
    if (WindowShown())
        m_window.hide();
    else
        ShowWindow();
}

void Watch::CheckNow()
{
    ShowWindow();
    // Once the window has come up.
    QTimer::singleShot(0, this, [this] {
        if (!m_window.Look->isHidden() && m_window.Look->isEnabled())
            m_window.Look->click();
    });
}
