#include "session/sessionengine.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/windowcaption.h"
#include "session/coarseclock.h"
#include "session/mailsocket.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>


namespace {
const QString NoAnswerMessage = QStringLiteral("Errore, il server non risponde...");
const QString ClosedMessage = QStringLiteral("Errore, connessione chiusa dal server...");
const QString NotConnectedMessage = QStringLiteral("Errore, nessuna connessione aperta con il server...");
const QString UnexpectedMessage = QStringLiteral("Errore di ricezione...");
const QString TooLongMessage = QStringLiteral("Errore, risposta troppo lunga dal server...");
const QString LongLineMessage = QStringLiteral("Errore, riga troppo lunga dal server...");
const QString NotDeletedMessage = QStringLiteral("Errore, i messaggi non sono stati eliminati dal server...");
// Enough of a server's line to recognise it in a box.
constexpr qsizetype DetailChars = 200;

// Enough of a server's line to recognise it, without its line end.
QString Quoted(const QString &line)
{
    QString text = line.left(DetailChars);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return line.size() > DetailChars ? text + QStringLiteral("...") : text;
}
} // namespace

QString ServerReplyDetail(const QString &line)
{
    return QStringLiteral("Risposta del server: ") + Quoted(line);
}


SessionEngine::SessionEngine(FMain &window)
    : QObject(&window)
    , m_window(window)
    , m_dialogue([&window](const QString &line) { window.mailSocket->Write(line); })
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
    const NotificationScope notifying(m_notifying);
    ModuleState &state = Module();
    m_window.mailSocket->Read(state.LastReply, byteCount);

    LightOn(m_window.Led.at(4));
    const qint64 now = CoarseNowMs();
    RestartTimer(m_window.LedTimer, m_flashStartedAt, now);
    // A server that is still talking is not silent: the time limit counts from its latest line.
    if (m_window.TimeOut->isActive())
        RestartTimer(m_window.TimeOut, m_timeOutStartedAt, now);
    const bool wasBroken = m_dialogue.broken();
    m_dialogue.Take(state.LastReply);
    if (!wasBroken && m_dialogue.broken())
        DialogueBroken();
}

void SessionEngine::DialogueBroken()
{
    // Nothing more is read from a server that broke the rules, however much it still sends.
    m_window.mailSocket->Disconnect();
    // A sequence that is waiting, or between two waits, ends at its next wait and says why.
    if (m_waits > 0)
        return;
    EndAfterFailedWait(WaitOutcome::Broken);
}

void SessionEngine::MailSocket_Closed()
{
    const NotificationScope notifying(m_notifying);
    m_lineTooLong = m_window.mailSocket->droppedLongLine();
    // Nothing waits to say it: a line that long is a broken server, not a goodbye.
    if (m_lineTooLong && m_waits == 0 && !m_endedByUser) {
        Fail(LongLineMessage);
        return;
    }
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
    m_dialogue.End();
    m_window.mailSocket->Disconnect();
    m_window.Lucchetto->hide();
    m_window.Ricezione->clear();
    m_window.Quit->hide();
    m_window.Look->show();
    for (LedShape *light : m_window.Led)
        LightOff(light);
    m_window.setWindowTitle(ProgramCaption);
    if (m_deletionsPending > 0)
        ReportDeletionsLost();
}

void SessionEngine::ReportDeletionsLost()
{
    m_deletionsPending = 0;
    emit deletionsLost();
    Tell(NotDeletedMessage, QString());
}

CommandHandle SessionEngine::SendCommand(const QString &commandLine, const ReplyShape &shape)
{
    ArmTimeOut();
    Module().LastReply.clear();
    return WriteCommand(commandLine, shape);
}

CommandHandle SessionEngine::WriteCommand(const QString &commandLine, const ReplyShape &shape)
{
    // After the user's QUIT nothing more goes out; the waiting sequence stops at its wait.
    if (m_endedByUser)
        return std::make_shared<Pop3Command>();
    return m_dialogue.Send(commandLine, shape);
}

WaitOutcome SessionEngine::WaitReply(const CommandHandle &command)
{
    const WaitOutcome outcome = WaitUntil([&command] { return command->complete; });
    DisarmTimeOut();
    return outcome;
}

void SessionEngine::SendQuit()
{
    m_quit = m_dialogue.Send(QStringLiteral("QUIT\r\n"));
    m_quit->onComplete = [this](const Pop3Command &reply) {
        // The session is over: the server has nothing more to say that matters.
        m_dialogue.StopListening();
        if (reply.positive())
            m_deletionsPending = 0;
        else if (m_deletionsPending > 0)
            ReportDeletionsLost();
    };
    NoteQuitSent();
}

void SessionEngine::AwaitQuit()
{
    ArmTimeOut();
    ++m_waits;
    while (m_quit && !m_quit->complete && m_link != Link::Down && !m_timedOut && !m_dialogue.broken())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    --m_waits;
    DisarmTimeOut();
    ResetSession();
    // What the reply or the close had to say is shown before the caller goes on (or the program ends).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
        // A broken dialogue outranks even a reply that came: the session ends without it.
        if (m_dialogue.broken()) {
            outcome = WaitOutcome::Broken;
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
    switch (outcome) {
    case WaitOutcome::TimedOut:
        Tell(NoAnswerMessage, QString());
        break;
    case WaitOutcome::ConnectionLost:
        Tell(m_lineTooLong ? LongLineMessage : ClosedMessage, QString());
        break;
    case WaitOutcome::Broken:
        if (m_dialogue.fault() == Pop3Dialogue::Fault::ReplyTooLong)
            Tell(TooLongMessage, QString());
        else
            Tell(UnexpectedMessage, QStringLiteral("Riga inattesa dal server: ") + Quoted(m_dialogue.faultLine()));
        break;
    case WaitOutcome::Quitting:
        // The reply to QUIT says whether pending deletions took effect; the
        // server's close (or the guard on QUIT) ends the session.
        if (m_quit && !m_quit->complete && m_link != Link::Down && !m_dialogue.broken())
            return;
        break;
    case WaitOutcome::Done:
        break;
    }
    ResetSession();
}

void SessionEngine::Tell(const QString &message, const QString &detail)
{
    // A box opened inside a socket notification would run the event loop
    // under the socket's feet: it waits until the notification is over.
    if (m_notifying > 0) {
        QMetaObject::invokeMethod(
            this, [this, message, detail] { emit errorRaised(message, detail); }, Qt::QueuedConnection);
        return;
    }
    emit errorRaised(message, detail);
}

void SessionEngine::Fail(const QString &message, const QString &detail)
{
    Tell(message, detail);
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

CommandHandle SessionEngine::BeginConnection()
{
    m_endedByUser = false;
    m_quit.reset();
    m_deletionsPending = 0;
    m_lineTooLong = false;
    m_link = Link::Opening;
    // The connection that Look may just have dropped could have been encrypted.
    m_window.Lucchetto->hide();
    return m_dialogue.Begin();
}
