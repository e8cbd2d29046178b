#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The SASL mechanisms that carry an OAuth2 bearer token.
enum class OAuthMechanism {
    None,
    OAuthBearer, // RFC 7628, the standard one
    XOAuth2,     // the older form that Google and Microsoft document
};

// OAUTHBEARER when the server offers it, else XOAUTH2, else None.
OAuthMechanism ChooseOAuthMechanism(const QStringList &offered);

QString MechanismName(OAuthMechanism mechanism);

// The client's first message, base64-encoded: who logs in and the token.
// host and port tell an OAUTHBEARER server which service the token is for.
QByteArray InitialResponse(OAuthMechanism mechanism, const QString &user, const QString &token, const QString &host,
                           quint16 port);

// What answers a challenge that carries the server's error, so that the
// server ends the exchange with its -ERR: an empty line for XOAUTH2, a
// single ^A (base64 "AQ==") for OAUTHBEARER.
QByteArray ErrorChallengeAnswer(OAuthMechanism mechanism);

// A "+ ..." line: a challenge within AUTH, not the final +OK.
bool IsContinuation(const QString &statusLine);

// The lines that open AUTH, without line ends: the command with the initial
// response when that fits in the 255 octets a POP3 server must take (RFC
// 2449), otherwise the bare command and then the response, which goes out
// only after the server's empty challenge (RFC 5034).
QStringList AuthOpeningLines(OAuthMechanism mechanism, const QByteArray &response);
