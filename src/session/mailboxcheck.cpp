#include "session/mailboxcheck.h"

#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "app/fmain.h"
#include "app/imagelist.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/texthelpers.h"
#include "session/mailsocket.h"
#include "session/messagefetch.h"
#include "session/sessionengine.h"
#include "session/sizetext.h"
#include "session/starttls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {
const QString CrLf = QStringLiteral("\r\n");

bool Positive(const QString &reply)
{
    return reply.startsWith(u'+');
}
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
    if (!Connect(account) || !NegotiateStartTls(m_window, m_engine) || !LogIn(account) || !List())
        return;

    m_window.Bottoni->setEnabled(true);
    AddRows();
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
    m_engine.BeginConnection();
    if (socket->Connect() != 0) {
        m_engine.ReportError(QStringLiteral("Errore di connessione al server..."));
        m_window.Look->show();
        m_window.Quit->hide();
        return false;
    }

    m_engine.ArmTimeOut();
    const WaitOutcome connected = m_engine.WaitUntil([] { return Module().Connected; });
    if (connected == WaitOutcome::ConnectionLost) {
        m_engine.DisarmTimeOut();
        m_engine.Fail(QStringLiteral("Errore di connessione al server..."));
        return false;
    }
    if (connected != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(connected);
        return false;
    }
    m_engine.ArmTimeOut();

    const WaitOutcome greeting = m_engine.WaitReply();
    if (greeting != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(greeting);
        return false;
    }
    if (!Positive(state.LastReply)) {
        m_engine.Fail(QStringLiteral("Errore di ricezione..."));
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
        m_engine.SendCommand(QLatin1String(step.keyword) + step.box->text() + CrLf);
        const WaitOutcome reply = m_engine.WaitReply();
        if (reply != WaitOutcome::Done) {
            m_engine.EndAfterFailedWait(reply);
            return false;
        }
        if (!Positive(Module().LastReply)) {
            m_engine.Fail(QString::fromLatin1(step.refusal));
            return false;
        }
        LightOn(m_window.Led.at(step.light));
    }
    return true;
}

bool MailboxCheck::List()
{
    m_engine.SendCommand(QStringLiteral("LIST") + CrLf);
    Module().ReceiveMode = Listing;
    const WaitOutcome listed = m_engine.WaitUntil([] { return Module().ReceiveMode == Idle; });
    m_engine.DisarmTimeOut();
    if (listed != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(listed);
        return false;
    }
    if (!Positive(m_engine.ListStatus())) {
        m_engine.Fail(QStringLiteral("Errore di ricezione..."));
        return false;
    }
    return true;
}

void MailboxCheck::AddRows()
{
    // Each message's TOP goes out as soon as the previous reply is in, and
    // that reply is read and shown while the server works on the next one.
    // The reply in flight between two waits must not meet another command.
    const SessionEngine::BusyScope fetching(m_engine);
    const int count = m_window.ListaMessaggi->count();
    QString reply; // the reply being read, while Ricezione collects the next
    bool requested = count == 0 || m_fetch.RequestTop(1, MessageFetch::HeadersOnly);
    for (int position = 0; requested && position < count; ++position) {
        QString entry = m_window.ListaMessaggi->item(position)->text();
        TakeWord(entry);
        const float size = static_cast<float>(LeadingNumber(entry));

        if (!m_fetch.AwaitTop())
            return;
        const bool nextDue = position + 1 < count;
        // Moved aside only to free Ricezione for the next reply: the last one stays there, as a fetch leaves it.
        if (nextDue)
            m_window.Ricezione->swapText(reply);
        requested = !nextDue || m_fetch.RequestTop(position + 2, MessageFetch::HeadersOnly);
        m_fetch.TakeHeaders(nextDue ? reply : m_window.Ricezione->text(), MessageFetch::HeadersOnly);
        QCoreApplication::processEvents();
        // An "&Esci" handled just now has emptied the list: no row may follow it.
        if (m_engine.EndedByUser()) {
            // The reply still due would have ended its wait just so.
            if (nextDue && requested)
                m_engine.EndAfterFailedWait(WaitOutcome::Quitting);
            return;
        }

        auto *row = new QTreeWidgetItem;
        row->setText(1, m_window.FromField->text());
        row->setText(0, SizeText(size));
        row->setText(2, m_window.ToField->text());
        row->setText(3, m_window.SubjectField->text());
        row->setIcon(0, m_window.iList->ListImages.value(m_window.chkAttach->isChecked() ? 0 : 2));
        m_window.lvMessaggi->addTopLevelItem(row);
    }
    if (!requested)
        return;
    // Rows that came in quick succession may trail in the view for a moment; the finished list shows whole.
    m_window.lvMessaggi->doItemsLayout();
    LightOn(m_window.Led.at(5));
    LightOn(m_window.Led.at(3));
    m_window.lvMessaggi->setEnabled(true);
}
