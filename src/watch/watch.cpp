/*
 * Runs background rounds for the watched accounts and keeps the tray in step with them.
 * FollowWatched turns the settings, or with none chosen the active account, into WatchedAccount
 * objects, connecting each schedule's due signal to Due and each check's finished signal to
 * RoundFinished. Due starts a round while fewer than MaxConnections are running and otherwise
 * queues the account in m_waiting, which StartWaiting drains after each finished round and each
 * change of the watched set. StartRound prepares credentials while other events run, so it looks
 * the account up again by path afterwards; m_preparing and m_dropped keep removed accounts alive
 * until no preparation is on the stack. The tray is created the first time the desktop's tray is
 * found available.
 */
#include "watch/watch.h"

#include "accounts/faccount.h"
#include "accounts/knownaccounts.h"
#include "app/fmain.h"
#include "app/messageboxes.h"
#include "app/tallyboxicon.h"
#include "app/windowsession.h"
#include "signin/accesstokens.h"
#include "watch/intervaldialog.h"
#include "watch/notifier.h"
#include "watch/roundaccount.h"
#include "watch/trayicon.h"
#include "watch/watchedaccount.h"
#include "watch/watchedaccountsdialog.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include <utility>

Watch::Watch(FMain &window)
    : QObject(&window),
      m_window(window)
{
    // The notifier is made first because UseTray connects to it and hands it the balloon fallback.
    m_notifier = new Notifier(this);
    connect(m_notifier, &Notifier::openRequested, this, &Watch::OpenAccount);
    UseTrayWhenAvailable();
    connect(m_window.MAutomatico, &QAction::toggled, this, &Watch::SetEnabled);
    connect(m_window.MIntervallo, &QAction::triggered, this, &Watch::AskInterval);
    connect(m_window.MControllati, &QAction::triggered, this, &Watch::AskWatched);
    // The filter sees the window's minimising; see eventFilter.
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
    // UseTrayWhenAvailable calls this again and again; once the tray exists, further calls do
    // nothing.
    if (m_tray)
        return;
    m_tray = std::make_unique<TrayIcon>(TallyboxIcon(), [this] { return WindowShown(); });
    connect(m_tray.get(), &TrayIcon::accountChosen, this, &Watch::OpenAccount);
    connect(m_tray.get(), &TrayIcon::checkNowRequested, this, &Watch::CheckNow);
    connect(m_tray.get(), &TrayIcon::toggleWindowRequested, this, &Watch::ToggleWindow);
    // "Esci" closes the main window.
    connect(m_tray.get(), &TrayIcon::quitRequested, &m_window, &QWidget::close);
    connect(m_tray.get(), &TrayIcon::balloonClicked, m_notifier, &Notifier::FallbackClicked);
    m_notifier->SetFallback(
        [this](const QString &summary, const QString &body) { m_tray->ShowBalloon(summary, body); });
    ShowInTray();
    // The icon is shown only while the watch is on.
    m_tray->icon().setVisible(m_settings.enabled);
}

void Watch::Load(const QString &folder)
{
    m_folder = folder;
    // The settings are read before FollowWatched, which depends on their watched list.
    m_settings = WatchSettings::Load(folder);
    FollowWatched();
    // Until the user chooses, the watched account is the active one.
    connect(m_window.accountDialog(), &FAccount::activeChanged, this, &Watch::FollowWatched);
    // Checking the action turns the watch on through its toggled signal.
    m_window.MAutomatico->setChecked(m_settings.enabled);
}

void Watch::SetEnabled(bool enabled)
{
    // Each schedule's SetEnabled also clears its back-off, so turning the watch on starts from the
    // plain interval.
    m_settings.enabled = enabled;
    SaveSettings();
    for (const auto &account : m_accounts)
        account->schedule().SetEnabled(enabled);
    // Turning the watch on is another chance to find a tray that came up late.
    UseTrayWhenAvailable();
    if (m_tray)
        m_tray->icon().setVisible(enabled);
}

void Watch::AskInterval()
{
    // The dialog is made once, with the window as parent, and reused.
    if (!m_intervalDialog)
        m_intervalDialog = new IntervalDialog(&m_window);
    const std::optional<int> minutes = m_intervalDialog->Ask(m_settings.intervalMinutes);
    // No value means the dialog was cancelled, and nothing changes.
    if (!minutes)
        return;
    m_settings.intervalMinutes = *minutes;
    SaveSettings();
    for (const auto &account : m_accounts)
        account->schedule().SetIntervalMinutes(*minutes);
}

void Watch::AskWatched()
{
    QStringList watched;
    for (const auto &account : m_accounts)
        watched << account->path();
    WatchedAccountsDialog dialog(&m_window);
    const std::optional<QStringList> chosen = dialog.Ask(KnownAccounts(), watched);
    if (!chosen)
        return;
    // Once chosen, even an empty list, the watched set no longer follows the active account.
    m_settings.watched = *chosen;
    SaveSettings();
    FollowWatched();
}

void Watch::SaveSettings()
{
    // Before Load there is no folder and nothing is saved; a failed save shows an error and keeps
    // the settings in memory.
    if (!m_folder.isEmpty() && !m_settings.Save(m_folder))
        ShowError(&m_window, QStringLiteral("Errore di scrittura delle opzioni..."));
}

QString Watch::ActivePath() const
{
    // An empty path means there is no active account.
    return m_window.accountDialog() ? m_window.accountDialog()->activePath() : QString();
}

void Watch::FollowWatched()
{
    QList<KnownAccount> wanted;
    // The watched accounts come in the order of KnownAccounts, and saved paths not among the known
    // accounts are left out.
    if (m_settings.watched) {
        for (const KnownAccount &known : KnownAccounts()) {
            if (m_settings.watched->contains(known.path))
                wanted << known;
        }
    } else if (!ActivePath().isEmpty()) {
        wanted << KnownAccount{ActivePath(), KnownAccountName(ActivePath())};
    }
    std::vector<std::unique_ptr<WatchedAccount>> kept;
    for (const KnownAccount &known : std::as_const(wanted)) {
        // An account already watched keeps its object, with its count, failure, schedule and any
        // round running; entries moved out before are null and skipped.
        const auto same = std::find_if(m_accounts.begin(), m_accounts.end(),
                                       [&known](const auto &account) { return account && account->path() == known.path; });
        if (same != m_accounts.end()) {
            kept.push_back(std::move(*same));
            continue;
        }
        const QString path = known.path;
        auto account = std::make_unique<WatchedAccount>(
            path, known.name, m_folder,
            [this, path] {
                const WatchedAccount *watched = this->account(path);
                return path == ActivePath() ? RoundMayStart() : watched && !watched->check().Running();
            },
            WatchSchedule::RealMinuteMs);
        WatchedAccount *added = account.get();
        // The timeout is the window's TimeOut interval, read when the account is added.
        added->check().setTimeOutMs(m_window.TimeOut->interval());
        // The connections go away with the account's check and schedule when its object is
        // destroyed.
        connect(&added->check(), &BackgroundCheck::finished, this,
                [this, added](const RoundResult &result) { RoundFinished(*added, result); });
        connect(&added->schedule(), &WatchSchedule::due, this, [this, added] { Due(*added); });
        // A new account starts with the current interval and on or off state; SetEnabled arms its
        // timer.
        added->schedule().SetIntervalMinutes(m_settings.intervalMinutes);
        added->schedule().SetEnabled(m_settings.enabled);
        kept.push_back(std::move(account));
    }
    // What is left goes, with any round of it under way; not from under a round being prepared.
    for (auto &dropped : m_accounts) {
        if (!dropped)
            continue;
        // A dropped account leaves the queue, so StartWaiting never reaches it.
        m_waiting.removeAll(dropped.get());
        // While a preparation is under way, a dropped account is switched off and parked instead
        // of destroyed; otherwise it is destroyed when m_accounts is replaced below.
        if (m_preparing > 0) {
            dropped->schedule().SetEnabled(false);
            m_dropped.push_back(std::move(dropped));
        }
    }
    m_accounts = std::move(kept);
    ShowInTray();
    // A dropped account's round may have freed a connection.
    StartWaiting();
}

WatchedAccount *Watch::account(const QString &path) const
{
    for (const auto &account : m_accounts) {
        if (account->path() == path)
            return account.get();
    }
    return nullptr;
}

WatchedAccount *Watch::activeAccount() const
{
    return account(ActivePath());
}

QList<WatchedAccount *> Watch::accounts() const
{
    QList<WatchedAccount *> all;
    for (const auto &account : m_accounts)
        all << account.get();
    return all;
}

int Watch::connectionsInUse() const
{
    // The count is taken afresh at each call, from each account's own check.
    return int(std::count_if(m_accounts.begin(), m_accounts.end(),
                             [](const auto &account) { return account->check().Running(); }));
}

void Watch::BeforeManualCheck()
{
    WatchedAccount *active = activeAccount();
    if (!active)
        return;
    // The user is about to look at this account, so its tray count starts again from zero.
    active->unseen = 0;
    // A queued round ends as interrupted, so its schedule re-arms without counting a failure.
    if (m_waiting.removeAll(active) > 0)
        active->schedule().RoundFinished(WatchSchedule::RoundEnd::Interrupted);
    if (active->check().Running()) {
        // The flag makes RoundFinished treat the aborted round as interrupted, not failed.
        active->interrupted = true;
        active->check().Abort();
    }
    ShowInTray();
}

void Watch::StartRound()
{
    // Going through Due keeps the connection limit.
    if (WatchedAccount *active = activeAccount())
        Due(*active);
}

void Watch::Due(WatchedAccount &account)
{
    // With four rounds running, a fifth due account is queued once, however often it falls due.
    if (connectionsInUse() < MaxConnections)
        StartRound(account);
    else if (!m_waiting.contains(&account))
        m_waiting << &account;
}

void Watch::StartWaiting()
{
    // Queued accounts start first in, first out, until the queue is empty or the limit is reached.
    while (!m_waiting.isEmpty() && connectionsInUse() < MaxConnections)
        StartRound(*m_waiting.takeFirst());
}

void Watch::StartRound(WatchedAccount &account)
{
    const QString path = account.path();
    const bool active = path == ActivePath();
    // A skipped round with the flag set re-arms the schedule without counting a failure.
    const auto interrupted = [this](WatchedAccount &cut) {
        cut.interrupted = true;
        RoundResult skipped;
        skipped.outcome = RoundResult::Outcome::Skipped;
        RoundFinished(cut, skipped);
    };
    // While waiting for a connection, the window may have opened a session of this account.
    if (active && !WindowFree())
        return interrupted(account);
    // Preparations can nest, since other events run while one waits.
    ++m_preparing;
    // The active account takes its credentials from the account dialog, any other from its file.
    const RoundAccount prepared = active ? ActiveRoundAccount(*m_window.accountDialog()) : FileRoundAccount(path);
    // Once the stack has unwound past the timer that may have started this.
    if (--m_preparing == 0 && !m_dropped.empty())
        QTimer::singleShot(0, this, [this] {
            // A new preparation may have begun before the timer fired.
            if (m_preparing == 0)
                m_dropped.clear();
        });
    // The keyring and the token server are waited for with other events let
    // through: the account may have stopped being watched meanwhile.
    WatchedAccount *still = this->account(path);
    // An account that stopped being watched meanwhile ends without any result.
    if (!still)
        return;
    // A preparation that already ended goes straight to RoundFinished.
    if (const RoundResult *ended = std::get_if<RoundResult>(&prepared))
        return RoundFinished(*still, *ended);
    // A session opened meanwhile goes first.
    if (active && !WindowFree())
        return interrupted(*still);
    still->check().Start(std::get<WatchAccount>(prepared));
}

void Watch::RoundFinished(WatchedAccount &account, const RoundResult &result)
{
    UseTrayWhenAvailable();
    // The flag is read and cleared in one step, so the next round starts uncut.
    if (std::exchange(account.interrupted, false)) {
        account.schedule().RoundFinished(WatchSchedule::RoundEnd::Interrupted);
    } else if (result.outcome != RoundResult::Outcome::Done) {
        if (result.tokenRefused)
            DropAccessToken(account.path());
        account.schedule().RoundFinished(WatchSchedule::RoundEnd::Failed);
        // The failure replaces the one before; the count stays.
        account.failure = result.failure;
    } else {
        account.schedule().RoundFinished(WatchSchedule::RoundEnd::Succeeded);
        account.failure.clear();
        // Counts add up across rounds until BeforeManualCheck zeroes them.
        account.unseen += result.newCount;
        if (result.newCount > 0)
            m_notifier->Announce(result.newCount, result.fresh, account.name(), account.path());
        // Known from now on, once the user has been told: never before.
        QString why;
        // A failed Record still leaves the round counted as a success, but the tray shows why.
        if (!account.check().Record(result, &why))
            account.failure = why;
    }
    ShowInTray();
    StartWaiting();
}

void Watch::ShowInTray()
{
    if (!m_tray)
        return;
    QList<TrayAccount> lines;
    // The tray lists the accounts in the order of m_accounts.
    for (const auto &account : m_accounts)
        lines.append({account->path(), account->name(), account->unseen, account->failure});
    m_tray->ShowAccounts(lines);
}

bool Watch::WindowFree() const
{
    const WindowSession &session = *m_window.session();
    // Look is hidden while a session is open; the window itself may be in the tray.
    return !m_window.Look->isHidden() && !session.Busy() && !session.QuitPending();
}

bool Watch::RoundMayStart() const
{
    const WatchedAccount *active = activeAccount();
    // A round of the active account is refused while another of it runs.
    return WindowFree() && !(active && active->check().Running());
}

bool Watch::eventFilter(QObject *watched, QEvent *event)
{
    // With the watch on, a minimised window goes to the tray; once the state change is over.
    if (event->type() == QEvent::WindowStateChange && m_tray && m_settings.enabled && m_window.isMinimized())
        QTimer::singleShot(0, &m_window, &QWidget::hide);
    // The event is passed on and never filtered out.
    return QObject::eventFilter(watched, event);
}

bool Watch::WindowShown() const
{
    // A minimised window counts as not shown, so the toggle brings it back.
    return m_window.isVisible() && !m_window.isMinimized();
}

void Watch::ShowWindow()
{
    // Back as it was before minimising: a maximised window stays maximised.
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    m_window.show();
    // Showing alone may leave the window behind others, so it is raised and activated as well.
    m_window.raise();
    m_window.activateWindow();
}

void Watch::ShowAtStart(bool startedAtLogin)
{
    // Without a tray to bring it back from, the window is never left unseen.
    if (startedAtLogin && m_settings.enabled && m_tray)
        return;
    // In every other case the window is shown.
    m_window.show();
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
        // Look is clicked only when it is visible and enabled; otherwise the window just stays up.
        if (!m_window.Look->isHidden() && m_window.Look->isEnabled())
            m_window.Look->click();
    });
}

void Watch::OpenAccount(const QString &path)
{
    ShowWindow();
    // The account is switched only when it is not already active; if the switch fails, no check
    // starts.
    if (path != ActivePath() && !m_window.SelectAccount(path))
        return;
    CheckNow();
}
