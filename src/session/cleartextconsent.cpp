#include "session/cleartextconsent.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "session/mailsocket.h"
#include "session/sessionengine.h"
#include "session/trustedcertificates.h"
#include "session/trustfile.h"

#include <QHostAddress>

namespace {

const QString WarningTitle = QStringLiteral(" Attenzione");

QString ClearTextQuestion(const QString &host, quint16 port)
{
    return QStringLiteral("La password verrebbe inviata in chiaro al server %1 (porta %2): chiunque osservi "
                          "la rete potrebbe leggerla.\nLa porta 995, o un server che offre STLS, evitano "
                          "questo rischio.\n\nInviare comunque la password?")
        .arg(host)
        .arg(port);
}

QString RememberQuestion(const QString &host, quint16 port)
{
    return QStringLiteral("Non chiedere più per questo server (%1, porta %2)?").arg(host).arg(port);
}

} // namespace

bool IsLocalServer(const QString &host, const QHostAddress &peer)
{
    if (host.trimmed().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress named(host.trimmed());
    return (!named.isNull() && named.isLoopback()) || peer.isLoopback();
}

bool PasswordMayGoUnasked(const MailSocket &socket, const QString &trustFilePath)
{
    return socket.isEncrypted() || IsLocalServer(socket.peerHost(), socket.peerAddress())
        || TrustedCertificates(trustFilePath).Remembered(socket.peerHost(), socket.peerPort()) == ClearTextConsentMark;
}

bool ConsentToClearTextPassword(FMain &window, SessionEngine &engine)
{
    const MailSocket &socket = *window.mailSocket;
    const QString trustFilePath = Module().AppPath + TrustedCertificates::FileName;
    if (PasswordMayGoUnasked(socket, trustFilePath))
        return true;
    const QString host = socket.peerHost();
    const quint16 port = socket.peerPort();
    const TrustedCertificates trustFile(trustFilePath);
    if (!engine.Ask(ClearTextQuestion(host, port), WarningTitle)) {
        engine.ResetSession();
        return false;
    }
    if (engine.Ask(RememberQuestion(host, port), WarningTitle)
        && !trustFile.Remember(host, port, ClearTextConsentMark))
        engine.ReportError(TrustFileNotWrittenMessage);
    return true;
}
