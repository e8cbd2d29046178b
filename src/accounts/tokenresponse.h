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

// Why the server refused, for the user: the error code and the server's own
// words, cut short and without control characters.
QString RefusalReason(const TokenResponse &response);

// The same after the HTTP status.
QString TokenRefusalText(int httpStatus, const TokenResponse &response);
