/*
 * Ties the main window to its one Pop3Connection. It gives the connection callbacks that ask the
 * user about certificates and clear-text logins and that fetch the active account's tokens. It
 * turns the connection's signals into lights, the padlock, error boxes and the window's return to
 * idle. m_operation records the running operation: Begin sets it, and Finish, Quit, End, Failed
 * and Closed clear it. Tell queues error boxes and ShowBoxes shows them later, one after another.
 */
#include "app/windowsession.h"

#include "signin/accesstokens.h"
#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "app/fmain.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"
#include "app/sessionfailuretext.h"
#include "app/sessionquestions.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/windowcaption.h"
#include "session/trustedcertificates.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
const QString NotConnectedMessage = QStringLiteral("Errore, nessuna connessione aperta con il server...");
const QString NotDeletedMessage = QStringLiteral("Errore, i messaggi non sono stati eliminati dal server...");
const QString RefreshTokenNotKeptMessage =
    QStringLiteral("Errore, il nuovo token di rinnovo non è stato conservato...");

QString TrustFilePath()
{
    return Module().AppPath + TrustedCertificates::FileName;
}
} // namespace

WindowSession::WindowSession(FMain &window)
    : QObject(&window)
    , m_window(window)
    , m_connection(new Pop3Connection(*window.mailSocket, this))
{
    Pop3Connection &connection = *m_connection;
    connection.setCertificateQuestion(
        [this](const QSslCertificate &certificate, const QList<QSslError> &errors, const QString &remembered) {
            // Host and port are read from the socket when the question is asked, so they name the
            // peer actually reached.
            const MailSocket &socket = m_connection->socket();
            return TrustCertificate(&m_window, {socket.peerHost(), socket.peerPort(), certificate, errors, remembered},
                                    TrustFilePath());
        });
    connection.setClearTextQuestion([this] {
        const MailSocket &socket = m_connection->socket();
        return ConsentToClearText(&m_window, socket.peerHost(), socket.peerPort(), TrustFilePath());
    });
    // The account's tokens, as they stand when the login asks.
    connection.setTokenSources(
        [this] {
            FAccount &active = *m_window.accountDialog();
            return CurrentAccessToken(active.activePath(), active.activeSettings());
        },
        [this] {
            FAccount &active = *m_window.accountDialog();
            return RenewAccessToken(active.activePath(), active.activeSettings());
        });
    using C = Pop3Connection;
    connect(&connection, &C::stepReached, this, &WindowSession::StepReached);
    // The padlock stays until Open or ResetWindow hides it.
    connect(&connection, &C::encryptedNow, this, [this] { m_window.Lucchetto->show(); });
    connect(&connection, &C::receiving, this, [this] {
        LightOn(m_window.Led.at(4));
        m_window.LedTimer->start();
    });
    connect(&connection, &C::refreshTokenNotKept, this,
            [this](const QString &reason) { Tell(RefreshTokenNotKeptMessage, reason); });
    connect(&connection, &C::failed, this, &WindowSession::Failed);
    connect(&connection, &C::deletionsLost, this, [this] {
        // Listeners hear the signal before the box is queued.
        emit deletionsLost();
        Tell(NotDeletedMessage);
    });
    connect(&connection, &C::closed, this, &WindowSession::Closed);
}

void WindowSession::Open(const AccountBoxes &account, const AccountSettings &settings)
{
    // Kept for the failure messages built later in Failed and TellRefusal.
    m_host = account.MailHost->text();
    m_port = account.HostPort->text();
    m_security = settings.security;
    // Cleared so that a failure in this new session is reported again.
    m_quitByUser = false;
    m_connection->setTrustFilePath(TrustFilePath());
    m_connection->setMemoryFolder(Module().AppPath);
    // The connection that Look may just have dropped could have been encrypted.
    m_window.Lucchetto->hide();
    m_connection->open({account.Login->text(), account.Password->text(), m_host, m_port, settings.oauth.has_value(),
                        settings.security});
}

void WindowSession::Begin(Operation operation)
{
    m_operation = operation;
    // The window's time limit, as it stands when the operation starts.
    m_connection->setTimeOutMs(m_window.TimeOut->interval());
}

void WindowSession::Quit()
{
    // QUIT gets the window's current time limit too.
    m_connection->setTimeOutMs(m_window.TimeOut->interval());
    m_quitByUser = true;
    m_operation = Operation::None;
    // With a connection open, the window goes idle when closed arrives (Closed); otherwise it is
    // reset at once.
    if (m_connection->isOpen())
        m_connection->quit();
    else
        ResetWindow();
}

void WindowSession::End()
{
    m_operation = Operation::None;
    // No QUIT is sent, and the window is reset here rather than on closed.
    m_connection->abort();
    ResetWindow();
}

bool WindowSession::RequireConnection()
{
    if (IsOpen())
        return true;
    Tell(NotConnectedMessage);
    return false;
}

void WindowSession::Tell(const QString &text, const QString &detail)
{
    m_boxes.append({text, detail});
    // A box opened inside a socket notification would run the event loop
    // under the socket's feet: they wait until the notification is over.
    if (m_boxes.size() == 1)
        QTimer::singleShot(0, this, &WindowSession::ShowBoxes);
}

void WindowSession::TellRefusal(const QString &statusLine)
{
    Pop3Failure refusal;
    refusal.kind = Pop3Failure::Kind::CommandRefused;
    refusal.serverLine = statusLine;
    // A refusal is reported with the TLS-from-start flag false, whatever the account's setting.
    const SessionMessage message = FailureMessage(refusal, m_host, m_port, false);
    Tell(message.text, message.detail);
}

void WindowSession::ShowBoxes()
{
    while (!m_boxes.isEmpty()) {
        // Copied because Tell may append to m_boxes while the box's event loop runs; the box is
        // removed only after it is answered, so Busy stays true and a box told meanwhile is shown
        // by this same loop.
        const Box box = m_boxes.first();
        emit told(box.text);
        ShowSessionError(&m_window, box.text, box.detail);
        m_boxes.removeFirst();
    }
    emit boxesShown();
}

void WindowSession::StepReached(Pop3Connection::Step step)
{
    // Only Greeted marks the module connected; ResetWindow clears it.
    if (step == Pop3Connection::Step::Greeted)
        Module().Connected = true;
    // The light's index is the step's numeric value.
    LightOn(m_window.Led.at(int(step)));
}

void WindowSession::Failed(const Pop3Failure &failure)
{
    m_operation = Operation::None;
    emit failed(failure);
    // The signal still goes out, so the operation can take back what it handed out, but no box is
    // shown.
    if (m_quitByUser)
        return;
    const SessionMessage message = FailureMessage(failure, m_host, m_port, m_security == Security::TlsFromStart);
    // An empty text means the failure needs no box.
    if (!message.text.isEmpty())
        Tell(message.text, message.detail);
}

void WindowSession::Closed()
{
    m_operation = Operation::None;
    ResetWindow();
}

// Returns the window to idle: flags cleared, padlock and Quit hidden, Look shown, every light off,
// the idle caption back.
void WindowSession::ResetWindow()
{
    Module().Connected = false;
    Module().ReceiveMode = Idle;
    m_window.Lucchetto->hide();
    m_window.Ricezione->clear();
    m_window.Quit->hide();
    m_window.Look->show();
    for (LedShape *light : m_window.Led)
        LightOff(light);
    m_window.setWindowTitle(ProgramCaption);
}
