/*
 * Turns a POP3 session failure into the title and detail of a message for the user. BasicMessage
 * picks the title from the failure's kind. For the kinds where it helps, it adds the server's
 * line, the host and port, or the failure's reason, each first passed through ShownText or
 * ShownExcerpt. FailureMessage then adds a note when the list may have been emptied because
 * replies no longer matched messages. A kind that yields an empty title, such as ClearTextRefused,
 * gets no note.
 */
#include "app/sessionfailuretext.h"

#include "session/pop3connection.h"
#include "session/showntext.h"

namespace {
const QString ReceptionMessage = QStringLiteral("Errore di ricezione...");
// Enough of a server's line to recognise it in a box.
constexpr qsizetype DetailChars = 200;

// Reasons quote the server or the system too (the mechanisms listed, a token server's refusal).
QString Reason(const Pop3Failure &failure)
{
    // Reasons may quote the server, so they go through ShownText like any server text.
    return ShownText(failure.reason);
}

// The server's refusal first, when there was one: it says why a renewal was tried.
QString TokenDetail(const Pop3Failure &failure)
{
    // Three cases: with no server line, only the reason is given; with no reason, only the server
    // line; with both, the server line comes first and the reason follows on the next line.
    if (failure.serverLine.isEmpty())
        return Reason(failure);
    if (failure.reason.isEmpty())
        return ServerReplyDetail(failure.serverLine);
    return ServerReplyDetail(failure.serverLine) + u'\n' + Reason(failure);
}

SessionMessage BasicMessage(const Pop3Failure &failure, const QString &host, const QString &port,
                            bool tlsFromStart)
{
    using Kind = Pop3Failure::Kind;
    const QString said = ServerReplyDetail(failure.serverLine);
    // This prefix is added only to details that name the endpoint; both parts go through
    // ShownText.
    const QString server = QStringLiteral("Server %1, porta %2: ").arg(ShownText(host), ShownText(port));
    switch (failure.kind) {
    case Kind::ConnectFailed:
        return {QStringLiteral("Errore di connessione al server..."), server + Reason(failure)};
    case Kind::NoAnswer:
        return {QStringLiteral("Errore, il server non risponde..."), {}};
    case Kind::NoGreeting:
        // A server that expects TLS from the start waits in silence for a handshake.
        return {QStringLiteral("Errore, il server non risponde..."),
                server + QStringLiteral("la connessione si è aperta, ma il server non ha salutato.")
                    + (tlsFromStart ? QString()
                                    : QStringLiteral(" Forse si aspetta TLS dall'inizio: sceglierlo in "
                                                     "\"Sicurezza\" nell'account (menu Account).")) };
    case Kind::Closed:
        return {QStringLiteral("Errore, connessione chiusa dal server..."), {}};
    case Kind::LineTooLong:
        return {QStringLiteral("Errore, riga troppo lunga dal server..."), {}};
    case Kind::UnexpectedLine:
        return {ReceptionMessage, QStringLiteral("Riga inattesa dal server: ") + ShownExcerpt(failure.serverLine, DetailChars)};
    case Kind::ReplyTooLong:
        return {QStringLiteral("Errore, risposta troppo lunga dal server..."), {}};
    case Kind::GreetingRefused:
    case Kind::CommandRefused:
        return {ReceptionMessage, said};
    case Kind::StlsRefused:
        return {QStringLiteral("Errore, il server rifiuta la connessione sicura (STLS)..."), said};
    case Kind::StlsMissing:
        return {QStringLiteral("Errore, il server non offre la connessione sicura (STLS)..."),
                server + QStringLiteral("l'account chiede STARTTLS obbligatorio; nulla è stato inviato in chiaro.")};
    case Kind::HandshakeFailed:
        return {QStringLiteral("Errore nella connessione sicura con il server..."), {}};
    case Kind::CertificateRefused:
        return {QStringLiteral("Errore, certificato del server non accettato..."), {}};
    case Kind::ClearTextRefused:
        // An empty message: the caller has a title to check, and FailureMessage adds no note to
        // it.
        return {};
    case Kind::UserRefused:
        // Servers often say why ("use an app password"): the user should read it.
        return {QStringLiteral("Errore, login errato..."), said};
    case Kind::PasswordRefused:
        return {QStringLiteral("Errore, password errata..."), said};
    case Kind::TokenNeedsTls:
        return {QStringLiteral("Errore, l'accesso OAuth2 richiede una connessione sicura (porta 995 o STLS)..."), {}};
    case Kind::NoTokenMechanism:
        return {QStringLiteral("Errore, il server non offre l'accesso OAuth2..."), Reason(failure)};
    case Kind::TokenUnavailable:
        return {QStringLiteral("Errore nel rinnovo dell'accesso OAuth2..."), TokenDetail(failure)};
    case Kind::SignInNeeded:
        return {QStringLiteral("Errore, accesso OAuth2 rifiutato: accedere di nuovo dal menu Account..."),
                TokenDetail(failure)};
    }
    // Reached only for a kind value outside the cases listed; it gives an empty message.
    return {};
}
} // namespace

QString ServerReplyDetail(const QString &line)
{
    // ShownExcerpt cuts the line to at most 200 characters.
    return QStringLiteral("Risposta del server: ") + ShownExcerpt(line, DetailChars);
}

SessionMessage FailureMessage(const Pop3Failure &failure, const QString &host, const QString &port,
                              bool tlsFromStart)
{
    SessionMessage message = BasicMessage(failure, host, port, tlsFromStart);
    // The note needs a title to attach to. It becomes the whole detail when there is none, and
    // otherwise follows the existing detail on a new line.
    if (failure.misplacedHeadersPossible && !message.text.isEmpty()) {
        const QString emptied = QStringLiteral("L'elenco dei messaggi è stato svuotato: le risposte del server non "
                                               "corrispondevano più ai messaggi.");
        message.detail = message.detail.isEmpty() ? emptied : message.detail + u'\n' + emptied;
    }
    return message;
}
