/*
 * Answers MailSocket's CertificateUnverified signal. The certificate's fingerprint is compared,
 * without regard to case, with the one the trust file remembers for the peer's host and port, and
 * a match is accepted without asking. Otherwise the user is asked a question that Question builds
 * from Reason's texts. A yes is remembered and accepted; a no abandons the session. The handshake
 * goes on only through AcceptCertificate.
 */
#include "session/certificatetrust.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "session/mailsocket.h"
#include "session/sessionengine.h"
#include "session/trustedcertificates.h"
#include "session/trustfile.h"

#include <QSslCertificate>
#include <QStringList>

namespace {

const QString QuestionTitle = QStringLiteral(" Certificato");
const QString RefusedMessage = QStringLiteral("Errore, certificato del server non accettato...");

// Several chain errors share one text, so Question's check for duplicates turns, for example,
// UnableToGetLocalIssuerCertificate plus UnableToVerifyFirstCertificate into a single line.
QString Reason(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("il certificato è autofirmato");
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("il certificato non è firmato da un'autorità attendibile");
    case QSslError::CertificateExpired:
        return QStringLiteral("il certificato è scaduto");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("il certificato non è ancora valido");
    case QSslError::HostNameMismatch:
        return QStringLiteral("il certificato non è intestato a questo server");
    case QSslError::CertificateRevoked:
        return QStringLiteral("il certificato è stato revocato");
    default:
        return error.errorString();
    }
}

QString Question(const QString &host, quint16 port, const QList<QSslError> &errors, const QString &fingerprint,
                 bool changed)
{
    // Duplicates are compared with the "- " prefix in place; each reason keeps the position of its
    // first occurrence.
    QStringList reasons;
    for (const QSslError &error : errors) {
        const QString reason = QStringLiteral("- ") + Reason(error);
        if (!reasons.contains(reason))
            reasons << reason;
    }
    const QString server = QStringLiteral("%1 (porta %2)").arg(host, QString::number(port));
    // When changed is true, a warning that the certificate differs from the one accepted before is
    // shown instead of the plain opening.
    const QString opening =
        changed ? QStringLiteral("Attenzione: il certificato del server %1 è cambiato rispetto a quello "
                                 "accettato in precedenza e non è stato verificato:")
                      .arg(server)
                : QStringLiteral("Il certificato del server %1 non è stato verificato:").arg(server);
    return opening + u'\n' + reasons.join(u'\n') + QStringLiteral("\n\nImpronta SHA-256 del certificato:\n")
           + fingerprint
           + QStringLiteral("\n\nConsiderare attendibile questo certificato per questo server e questa porta?");
}

} // namespace

// Parented to the window, which owns it; the signal is connected once, here.
CertificateTrust::CertificateTrust(FMain &window, SessionEngine &engine)
    : QObject(&window)
    , m_window(window)
    , m_engine(engine)
{
    connect(window.mailSocket, &MailSocket::CertificateUnverified, this,
            &CertificateTrust::MailSocket_CertificateUnverified);
}

void CertificateTrust::MailSocket_CertificateUnverified(const QSslCertificate &certificate,
                                                        const QList<QSslError> &errors)
{
    MailSocket *socket = m_window.mailSocket;
    if (certificate.isNull())
        return; // nothing to recognise it by again: the handshake fails
    const QString host = socket->peerHost();
    const quint16 port = socket->peerPort();
    const QString fingerprint = Fingerprint(certificate);
    // The trust file is read afresh at each unverified certificate, so a fingerprint remembered
    // during an earlier connection counts.
    const TrustedCertificates trusted(Module().AppPath + TrustedCertificates::FileName);
    QString remembered = trusted.Remembered(host, port);
    // Consent to clear text is no certificate: one offered now is new, not changed.
    if (remembered == ClearTextConsentMark)
        remembered.clear();
    if (remembered.compare(fingerprint, Qt::CaseInsensitive) == 0) {
        socket->AcceptCertificate();
        return;
    }
    // A non-empty remembered value at this point can only be a different fingerprint, so the
    // question warns of a change.
    if (!m_engine.Ask(Question(host, port, errors, fingerprint, !remembered.isEmpty()), QuestionTitle)) {
        m_engine.Abandon(RefusedMessage);
        return;
    }
    // Trusted for this connection even when it cannot be remembered for the next.
    if (!trusted.Remember(host, port, fingerprint))
        m_engine.ReportError(TrustFileNotWrittenMessage);
    // Reached whether or not Remember succeeded.
    socket->AcceptCertificate();
}
