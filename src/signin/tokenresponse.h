#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What a token endpoint answered (RFC 6749, 5.1 and 5.2), read from its JSON body.
struct TokenResponse {
    QString accessToken;
    QDateTime expiry; // invalid when the server named no lifetime
    QString refreshToken;
    QString error; // the OAuth error code of a refusal, like "invalid_grant"
    QString errorDescription;
};

// An answer that is not a JSON object gives an empty response.
TokenResponse ParseTokenResponse(const QByteArray &body);

// Whether text can be a token: RFC 6749 allows only visible ASCII and the
// blank (VSCHAR). Anything else is a hostile or broken server's, never sent
// on nor stored.
bool IsTokenText(const QString &text);

// An access token, and a refresh token if any, that are both token text.
bool CarriesUsableTokens(const TokenResponse &response);

// Why the server refused, for the user: the error code and the server's own
// words, cut short and without control characters.
QString RefusalReason(const TokenResponse &response);

// The same after the HTTP status.
QString TokenRefusalText(int httpStatus, const TokenResponse &response);
