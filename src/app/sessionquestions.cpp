/*
 * Asks the user the two questions a session may need before it goes on: whether to trust a server
 * certificate that failed verification, and whether to send the password in clear. Each question
 * is built in Italian from the host, port and errors, then asked through AskQuestion. A yes is
 * written to the trust file through TrustedCertificates, as the certificate's fingerprint or as
 * ClearTextConsentMark. A failed write only shows TrustFileNotWrittenMessage, and the answer still
 * counts as yes.
 */
#include "app/sessionquestions.h"

#include "app/messageboxes.h"
#include "session/trustedcertificates.h"
#include "session/trustfile.h"

#include <QSslCertificate>
#include <QStringList>

namespace {
const QString QuestionTitle = QStringLiteral(" Certificato");

// Five chain errors share one phrase, so a chain that reports several of them gives one line once
// Question drops duplicates; any error not named here falls back to Qt's own errorString.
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
    // Reasons keep the order in which they first appear, and repeats are dropped:
    // SelfSignedCertificateInChain followed by UnableToGetLocalIssuerCertificate gives a single
    // "non è firmato da un'autorità attendibile" line.
    QStringList reasons;
    for (const QSslError &error : errors) {
        const QString reason = QStringLiteral("- ") + Reason(error);
        if (!reasons.contains(reason))
            reasons << reason;
    }
    const QString server = QStringLiteral("%1 (porta %2)").arg(host, QString::number(port));
    // changed is true when a different fingerprint was trusted before for this host and port, and
    // the opening then warns that the certificate has changed.
    const QString opening =
        changed ? QStringLiteral("Attenzione: il certificato del server %1 è cambiato rispetto a quello "
                                 "accettato in precedenza e non è stato verificato:")
                      .arg(server)
                : QStringLiteral("Il certificato del server %1 non è stato verificato:").arg(server);
    return opening + u'\n' + reasons.join(u'\n') + QStringLiteral("\n\nImpronta SHA-256 del certificato:\n")
           + fingerprint
           + QStringLiteral("\n\nConsiderare attendibile questo certificato per questo server e questa porta?");
}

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

bool TrustCertificate(QWidget *parent, const CertificateQuestionFacts &facts, const QString &trustFilePath)
{
    // The fingerprint is computed once, so the one shown in the question is the same string that
    // gets stored.
    const QString fingerprint = Fingerprint(facts.certificate);
    // A no returns false before anything is written.
    if (!AskQuestion(parent, Question(facts.host, facts.port, facts.errors, fingerprint, !facts.remembered.isEmpty()),
                     QuestionTitle))
        return false;
    // Trusted for this connection even when it cannot be remembered for the next.
    if (!TrustedCertificates(trustFilePath).Remember(facts.host, facts.port, fingerprint))
        ShowError(parent, TrustFileNotWrittenMessage);
    return true;
}

bool ConsentToClearText(QWidget *parent, const QString &host, quint16 port, const QString &trustFilePath)
{
    if (!AskQuestion(parent, ClearTextQuestion(host, port), WarningTitle))
        return false;
    // The second question comes only after a yes to the first. Remember runs only when the user
    // also says yes to it, and a no there still returns true, with nothing remembered.
    if (AskQuestion(parent, RememberQuestion(host, port), WarningTitle)
        && !TrustedCertificates(trustFilePath).Remember(host, port, ClearTextConsentMark))
        ShowError(parent, TrustFileNotWrittenMessage);
    return true;
}
