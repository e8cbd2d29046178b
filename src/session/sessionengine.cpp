#include "session/sessionengine.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/texthelpers.h"
#include "session/mailsocket.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <time.h>

namespace {
const QString NoAnswerMessage = QStringLiteral("Errore, il server non risponde...");
const QString ClosedMessage = QStringLiteral("Errore, connessione chiusa dal server...");
const QString NotConnectedMessage = QStringLiteral("Errore, nessuna connessione aperta con il server...");

// Restarting a timer costs more than handling a line, and a check receives
// some twenty lines per message. A running timer is restarted from here at
// most this often, so it runs out at most this much early (give or take
// the few milliseconds of the clock it is read with).
constexpr qint64 RestartGranularityMs = 10;

// Read for every line received. The coarse clock costs a small fraction of
// the precise one, and its few milliseconds of resolution are well within
// RestartGranularityMs.
qint64 CoarseNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Starts timer afresh, unless it is running and was started from here less
// than RestartGranularityMs before now; startedAt records when.
void RestartTimer(QTimer *timer, qint64 &startedAt, qint64 now)
{
    if (timer->isActive() && now - startedAt < RestartGranularityMs)
        return;
    timer->start();
    startedAt = now;
}
} // namespace

SessionEngine::SessionEngine(FMain &window)
    : QObject(&window)
    , m_window(window)
{
    MailSocket *socket = window.mailSocket;
    connect(socket, &MailSocket::Connected, this, &SessionEngine::MailSocket_Connected);
    connect(socket, &MailSocket::DataArrived, this, &SessionEngine::MailSocket_DataArrived);
    connect(socket, &MailSocket::Closed, this, &SessionEngine::MailSocket_Closed);
    connect(socket, &MailSocket::ConnectFailed, this, &SessionEngine::MailSocket_ConnectFailed);
    connect(socket, &MailSocket::Encrypted, this, &SessionEngine::MailSocket_Encrypted);
    connect(window.TimeOut, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_window.TimeOut->stop();
    });
}

void SessionEngine::MailSocket_Connected()
{
    Module().Connected = true;
    m_link = Link::Open;
}

void SessionEngine::MailSocket_DataArrived(int byteCount)
{
    ModuleState &state = Module();
    m_window.mailSocket->Read(state.LastReply, byteCount);

    LightOn(m_window.Led.at(4));
    const qint64 now = CoarseNowMs();
    RestartTimer(m_window.LedTimer, m_flashStartedAt, now);
    // A server that is still talking is not silent: the time limit counts from its latest line.
    if (m_window.TimeOut->isActive())
        RestartTimer(m_window.TimeOut, m_timeOutStartedAt, now);
    emit lineReceived(state.LastReply);

    switch (state.ReceiveMode) {
    case Listing: {
        const QChar first = state.LastReply.isEmpty() ? QChar() : state.LastReply.at(0);
        if (first == u'+' || first == u'-') {
            m_listStatus = state.LastReply;
            // A refused LIST has no closing line: the refusal itself ends the collection.
            if (first == u'-')
                state.ReceiveMode = Idle;
        } else if (first == u'.') {
            state.ReceiveMode = Idle;
        } else {
            m_window.ListaMessaggi->addItem(StripLineEnd(state.LastReply));
        }
        break;
    }
    case Fetching:
        m_window.Ricezione->appendText(state.LastReply);
        break;
    default:
        break;
    }
}

void SessionEngine::MailSocket_Closed()
{
    ResetSession();
}

void SessionEngine::MailSocket_ConnectFailed()
{
    m_link = Link::Down;
}

void SessionEngine::MailSocket_Encrypted()
{
    m_window.Lucchetto->show();
}

void SessionEngine::ResetSession()
{
    Module().Connected = false;
    m_link = Link::Down;
    m_window.mailSocket->Disconnect();
    m_window.Lucchetto->hide();
    m_window.Ricezione->clear();
    m_window.Quit->hide();
    m_window.Look->show();
    for (LedShape *light : m_window.Led)
        LightOff(light);
}

void SessionEngine::SendCommand(const QString &commandLine)
{
    ArmTimeOut();
    Module().LastReply.clear();
    WriteCommand(commandLine);
}

void SessionEngine::WriteCommand(const QString &commandLine)
{
    // After the user's QUIT nothing more goes out; the waiting sequence stops at its wait.
    if (m_endedByUser)
        return;
    m_window.mailSocket->Write(commandLine);
}

WaitOutcome SessionEngine::WaitReply()
{
    const WaitOutcome outcome = WaitUntil([] { return !Module().LastReply.isEmpty(); });
    DisarmTimeOut();
    return outcome;
}

WaitOutcome SessionEngine::WaitUntil(const std::function<bool()> &condition)
{
    ++m_waits;
    WaitOutcome outcome = WaitOutcome::Done;
    for (;;) {
        // Once the user has quit, nothing that still arrives matters.
        if (m_endedByUser) {
            outcome = WaitOutcome::Quitting;
            break;
        }
        // The condition comes before the link: a reply that arrived just before a close still counts.
        if (condition())
            break;
        if (m_link == Link::Down) {
            outcome = WaitOutcome::ConnectionLost;
            break;
        }
        if (m_timedOut) {
            outcome = WaitOutcome::TimedOut;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --m_waits;
    return outcome;
}

void SessionEngine::EndAfterFailedWait(WaitOutcome outcome)
{
    DisarmTimeOut();
    Module().ReceiveMode = Idle;
    if (outcome == WaitOutcome::TimedOut)
        emit errorRaised(NoAnswerMessage);
    else if (outcome == WaitOutcome::ConnectionLost)
        emit errorRaised(ClosedMessage);
    ResetSession();
}

void SessionEngine::Fail(const QString &message)
{
    emit errorRaised(message);
    ResetSession();
}

void SessionEngine::Abandon(const QString &message)
{
    Fail(message);
    m_endedByUser = true;
}

bool SessionEngine::Ask(const QString &text, const QString &title)
{
    const bool timing = m_window.TimeOut->isActive();
    DisarmTimeOut();
    const bool yes = m_ask && m_ask(text, title);
    if (timing)
        ArmTimeOut();
    return yes;
}

bool SessionEngine::RequireConnection()
{
    if (m_endedByUser)
        return false;
    if (Module().Connected)
        return true;
    ReportError(NotConnectedMessage);
    return false;
}

void SessionEngine::ArmTimeOut()
{
    m_timedOut = false;
    m_window.TimeOut->start();
    m_timeOutStartedAt = CoarseNowMs();
}

void SessionEngine::DisarmTimeOut()
{
    m_window.TimeOut->stop();
}

void SessionEngine::BeginConnection()
{
    m_endedByUser = false;
    m_link = Link::Opening;
    // The connection that Look may just have dropped could have been encrypted.
    m_window.Lucchetto->hide();
}
