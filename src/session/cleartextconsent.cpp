/*
 * Decides whether a password may go out unasked: encryption, a local server, or a clear-text
 * consent remembered for this host and port each suffice.
 */
#include "session/cleartextconsent.h"

#include "session/mailsocket.h"
#include "session/trustedcertificates.h"
#include "session/trustfile.h"

#include <QHostAddress>

bool IsLocalServer(const QString &host, const QHostAddress &peer)
{
    if (host.trimmed().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name that is not an address gives a null address, so only the peer's address can then
    // decide.
    const QHostAddress named(host.trimmed());
    return (!named.isNull() && named.isLoopback()) || peer.isLoopback();
}

bool PasswordMayGoUnasked(const MailSocket &socket, const QString &trustFilePath)
{
    return socket.isEncrypted() || IsLocalServer(socket.peerHost(), socket.peerAddress())
        || TrustedCertificates(trustFilePath).Remembered(socket.peerHost(), socket.peerPort()) == ClearTextConsentMark;
}
