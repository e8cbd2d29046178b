/*
 * Builds the SASL messages for an OAuth2 bearer login: it picks the mechanism the server offers,
 * encodes the first client message with user and token, gives the answer to an error challenge,
 * tells challenges from final replies, and decides whether the response fits on the AUTH line. A
 * caller chooses the mechanism first and passes it to the others.
 */
#include "session/oauthmechanism.h"

namespace {
const QByteArray Separator("\x01");
constexpr qsizetype MaxCommandLine = 255; // CR LF included

// RFC 5801 saslname: the two characters that delimit the GS2 header are escaped.
QByteArray SaslName(const QString &user)
{
    QByteArray name = user.toUtf8();
    // '=' is escaped before ',' so that the '=' of an inserted "=2C" is not escaped again.
    name.replace('=', "=3D");
    name.replace(',', "=2C");
    return name;
}

QByteArray BearerField(const QString &token)
{
    return "auth=Bearer " + token.toUtf8();
}
} // namespace

OAuthMechanism ChooseOAuthMechanism(const QStringList &offered)
{
    // The list's order gives OAUTHBEARER priority; the match ignores case.
    for (OAuthMechanism mechanism : {OAuthMechanism::OAuthBearer, OAuthMechanism::XOAuth2}) {
        if (offered.contains(MechanismName(mechanism), Qt::CaseInsensitive))
            return mechanism;
    }
    return OAuthMechanism::None;
}

QString MechanismName(OAuthMechanism mechanism)
{
    switch (mechanism) {
    case OAuthMechanism::OAuthBearer:
        return QStringLiteral("OAUTHBEARER");
    case OAuthMechanism::XOAuth2:
        return QStringLiteral("XOAUTH2");
    case OAuthMechanism::None:
        break;
    }
    return {};
}

QByteArray InitialResponse(OAuthMechanism mechanism, const QString &user, const QString &token, const QString &host,
                           quint16 port)
{
    QByteArray message;
    if (mechanism == OAuthMechanism::OAuthBearer) {
        // GS2 header, then host, port and bearer fields each ended by ^A, and one more ^A ending
        // the message.
        message = "n,a=" + SaslName(user) + "," + Separator + "host=" + host.toUtf8() + Separator
                  + "port=" + QByteArray::number(port) + Separator + BearerField(token) + Separator + Separator;
    } else {
        message = "user=" + user.toUtf8() + Separator + BearerField(token) + Separator + Separator;
    }
    return message.toBase64();
}

QByteArray ErrorChallengeAnswer(OAuthMechanism mechanism)
{
    return mechanism == OAuthMechanism::OAuthBearer ? Separator.toBase64() : QByteArray();
}

bool IsContinuation(const QString &statusLine)
{
    return statusLine.startsWith(u'+') && !statusLine.startsWith(QStringLiteral("+OK"), Qt::CaseInsensitive);
}

QStringList AuthOpeningLines(OAuthMechanism mechanism, const QByteArray &response)
{
    const QString command = QStringLiteral("AUTH ") + MechanismName(mechanism);
    const QString withResponse = command + u' ' + QString::fromLatin1(response);
    // The +2 is CR LF: a 253-character line still goes alone, at 255 octets.
    if (withResponse.size() + 2 <= MaxCommandLine)
        return {withResponse};
    return {command, QString::fromLatin1(response)};
}
