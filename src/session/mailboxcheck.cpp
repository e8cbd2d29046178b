#include "session/mailboxcheck.h"

#include "accounts/accesstokens.h"
#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "app/checkprogress.h"
#include "app/fmain.h"
#include "app/imagelist.h"
#include "app/messagerow.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/texthelpers.h"
#include "app/windowcaption.h"
#include "session/mailsocket.h"
#include "session/messagefetch.h"
#include "session/pop3replies.h"
#include "session/seenmessages.h"
#include "session/sessionengine.h"
#include "session/sizetext.h"
#include "session/capabilitystep.h"
#include "session/cleartextconsent.h"
#include "session/oauthlogin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <deque>

namespace {
const QString CrLf = QStringLiteral("\r\n");
const QString ReceptionMessage = QStringLiteral("Errore di ricezione...");
const QString ConnectMessage = QStringLiteral("Errore di connessione al server...");

// TOP commands in flight with PIPELINING: enough to keep a distant server
// busy for a round trip, few enough that the commands are a few kilobytes.
constexpr int PipelineWindow = 256;
// More commands go out only once the system has taken those written
// (RFC 2449 section 6.6: never block on a full buffer while replies wait).
constexpr qint64 UnsentBytesLimit = 4096;
// Between two passes of the event loop at most this long: the window repaints and answers input.
constexpr qint64 EventPassEveryMs = 20;
} // namespace

MailboxCheck::MailboxCheck(FMain &window, SessionEngine &engine, MessageFetch &fetch)
    : QObject(&window)
    , m_window(window)
    , m_engine(engine)
    , m_fetch(fetch)
{
}

void MailboxCheck::Look_Click()
{
    m_window.Look->hide();
    m_window.Quit->show();

    m_window.lvMessaggi->clear();
    m_window.ListaMessaggi->clear();
    m_window.Bottoni->setEnabled(false);
    m_window.Ricezione->clear();

    for (LedShape *light : m_window.Led)
        LightOff(light);

    const AccountBoxes account = m_window.accountDialog()->boxes();
    const bool signsInWithToken = m_window.accountDialog()->activeSettings().oauth.has_value();
    SessionCapabilities offered;
    // A token never goes out in clear, so there is no clear-text password to consent to.
    if (!Connect(account) || !NegotiateCapabilities(m_window, m_engine, offered)
        || (!signsInWithToken && !ConsentToClearTextPassword(m_window, m_engine))
        || !(signsInWithToken ? LogInWithToken(offered.saslMechanisms, account) : LogIn(account)) || !List())
        return;

    // Rows the user has not been shown before are marked; the ids need UIDL.
    QStringList uids;
    if (offered.uidl && !ListIds(uids))
        return;
    MailSocket *socket = m_window.mailSocket;
    SeenMessages seen(Module().AppPath, socket->peerHost(), socket->peerPort(), account.Login->text());
    seen.Load();
    QList<bool> unseen(m_window.ListaMessaggi->count(), false);
    // On the first check of an account nothing is known yet, so nothing is marked.
    if (!seen.IsNew()) {
        for (qsizetype position = 0; position < uids.size() && position < unseen.size(); ++position)
            unseen[position] = !seen.WasShown(uids.at(position));
    }

    m_window.Bottoni->setEnabled(true);
    if (AddRows(offered.pipelining ? PipelineWindow : 1, unseen) && !uids.isEmpty()) {
        seen.RecordShown(uids);
        seen.Save();
    }
}

bool MailboxCheck::ListIds(QStringList &uids)
{
    const CommandHandle uidl = m_engine.SendCommand(QStringLiteral("UIDL") + CrLf, IdListingReply());
    uidl->onDataLine = [&uids](const QString &line) { uids << IdOfListingLine(line); };
    const WaitOutcome listed = m_engine.WaitReply(uidl);
    uidl->onDataLine = nullptr;
    if (listed != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(listed);
        return false;
    }
    if (!uidl->positive())
        uids.clear();
    return true;
}

bool MailboxCheck::Connect(const AccountBoxes &account)
{
    ModuleState &state = Module();
    MailSocket *socket = m_window.mailSocket;
    if (state.Connected)
        socket->Disconnect();
    state.ReceiveMode = Idle;

    socket->setHost(account.MailHost->text());
    socket->setPort(account.HostPort->text());
    // Cleared before connecting, so a greeting handled together with the connected notification still counts.
    state.LastReply.clear();
    const CommandHandle greeting = m_engine.BeginConnection();
    const QString where = QStringLiteral("Server %1, porta %2: ").arg(account.MailHost->text(), account.HostPort->text());
    const int started = socket->Connect();
    if (started != MailSocket::ConnectStarted) {
        m_engine.Tell(ConnectMessage, where + (started == MailSocket::NoHost ? QStringLiteral("server non indicato")
                                                                             : QStringLiteral("porta non valida")));
        m_window.Look->show();
        m_window.Quit->hide();
        return false;
    }

    m_engine.ArmTimeOut();
    const WaitOutcome connected = m_engine.WaitUntil([] { return Module().Connected; });
    m_engine.DisarmTimeOut();
    if (connected == WaitOutcome::ConnectionLost || connected == WaitOutcome::TimedOut) {
        const QString reason = connected == WaitOutcome::TimedOut ? QStringLiteral("Tempo scaduto")
                                                                  : ConnectFailureReason(socket->connectError());
        m_engine.Fail(ConnectMessage, where + reason);
        return false;
    }
    if (connected != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(connected);
        return false;
    }
    m_engine.ArmTimeOut();

    const WaitOutcome greeted = m_engine.WaitReply(greeting);
    if (greeted != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(greeted);
        return false;
    }
    if (!greeting->positive()) {
        m_engine.Fail(ReceptionMessage, ServerReplyDetail(greeting->status));
        return false;
    }
    LightOn(m_window.Led.at(0));
    return true;
}

bool MailboxCheck::LogIn(const AccountBoxes &account)
{
    const struct {
        QLineEdit *box;
        const char *keyword;
        const char *refusal;
        int light;
    } steps[] = {
        {account.Login, "USER ", "Errore, login errato...", 1},
        {account.Password, "PASS ", "Errore, password errata...", 2},
    };
    for (const auto &step : steps) {
        // Read at the moment of sending: the user may have changed the account meanwhile.
        const CommandHandle command = m_engine.SendCommand(QLatin1String(step.keyword) + step.box->text() + CrLf);
        const WaitOutcome reply = m_engine.WaitReply(command);
        if (reply != WaitOutcome::Done) {
            m_engine.EndAfterFailedWait(reply);
            return false;
        }
        if (!command->positive()) {
            // Servers often say why ("use an app password"): the user should read it.
            m_engine.Fail(QString::fromLatin1(step.refusal), ServerReplyDetail(command->status));
            return false;
        }
        LightOn(m_window.Led.at(step.light));
    }
    return true;
}

bool MailboxCheck::LogInWithToken(const QStringList &mechanisms, const AccountBoxes &account)
{
    FAccount &active = *m_window.accountDialog();
    const QString path = active.activePath();
    AccountSettings &settings = active.activeSettings();
    return ::LogInWithToken(
        m_window, m_engine, mechanisms, account.Login->text(),
        [&path, &settings] { return CurrentAccessToken(path, settings); },
        [&path, &settings] { return RenewAccessToken(path, settings); });
}

bool MailboxCheck::List()
{
    const CommandHandle list = m_engine.SendCommand(QStringLiteral("LIST") + CrLf, ListingReply());
    QListWidget *entries = m_window.ListaMessaggi;
    qint64 totalBytes = 0;
    list->onDataLine = [entries, &totalBytes](const QString &line) {
        QString entry = line;
        entries->addItem(StripLineEnd(entry));
        totalBytes += qint64(ListedSize(entry));
    };
    Module().ReceiveMode = Listing;
    const WaitOutcome listed = m_engine.WaitReply(list);
    Module().ReceiveMode = Idle;
    // The reply may still be due after a failed wait: no line may reach this function's variables.
    list->onDataLine = nullptr;
    if (listed != WaitOutcome::Done || !list->positive()) {
        // What came of a broken listing is of no use, and may be large.
        entries->clear();
        if (listed != WaitOutcome::Done)
            m_engine.EndAfterFailedWait(listed);
        else
            m_engine.Fail(ReceptionMessage, ServerReplyDetail(list->status));
        return false;
    }
    m_window.setWindowTitle(SessionCaption(entries->count(), totalBytes));
    return true;
}

bool MailboxCheck::AddRows(int window, const QList<bool> &unseen)
{
    // Each reply is read and shown while the server works on the replies
    // after it. The replies in flight between two waits must not meet
    // another command.
    const SessionEngine::BusyScope fetching(m_engine);
    const int count = m_window.ListaMessaggi->count();
    CheckProgress progress(m_window, count);
    std::deque<CommandHandle> requested;
    int nextIndex = 1;
    const auto request = [&] {
        while (nextIndex <= count && int(requested.size()) < window && Module().Connected && !m_engine.EndedByUser()
               && (requested.empty() || m_window.mailSocket->UnsentBytes() < UnsentBytesLimit))
            requested.push_back(m_fetch.RequestTop(nextIndex++, MessageFetch::HeadersOnly));
    };
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (int position = 0; position < count; ++position) {
        request();
        // The connection ended right behind the latest reply, whose row has come.
        if (requested.empty()) {
            m_engine.EndAfterFailedWait(m_engine.EndedByUser() ? WaitOutcome::Quitting : WaitOutcome::ConnectionLost);
            return false;
        }
        const CommandHandle top = std::move(requested.front());
        requested.pop_front();
        if (!m_fetch.AwaitTop(top))
            return false;
        // The next command goes out before this reply is read, so the server is never idle.
        request();
        m_fetch.TakeHeaders(*top, MessageFetch::HeadersOnly);
        if (sinceEvents.elapsed() >= EventPassEveryMs || requested.empty()) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        // An "&Esci" handled just now has emptied the list: no row may follow it.
        if (m_engine.EndedByUser()) {
            // A reply still due would have ended its wait just so.
            if (!requested.empty())
                m_engine.EndAfterFailedWait(WaitOutcome::Quitting);
            return false;
        }

        AddRow(m_window.ListaMessaggi->item(position)->text(), unseen.at(position));
        progress.Show(position + 1);
    }
    // Rows that came in quick succession may trail in the view for a moment; the finished list shows whole.
    m_window.lvMessaggi->doItemsLayout();
    LightOn(m_window.Led.at(5));
    LightOn(m_window.Led.at(3));
    m_window.lvMessaggi->setEnabled(true);
    return true;
}

void MailboxCheck::AddRow(const QString &listLine, bool unseen)
{
    auto *row = new MessageRow(m_fetch.LastDate(), ListedSize(listLine));
    row->setUnseen(unseen);
    row->setText(1, m_window.FromField->text());
    row->setText(0, ListedSizeText(listLine));
    row->setText(2, m_window.ToField->text());
    row->setText(3, m_window.SubjectField->text());
    row->setIcon(0, m_window.iList->ListImages.value(m_window.chkAttach->isChecked() ? 0 : 2));
    m_window.lvMessaggi->addTopLevelItem(row);
}
