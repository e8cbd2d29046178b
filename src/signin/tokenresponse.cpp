/*
 * Reads a token endpoint's JSON answer into a TokenResponse and turns a refusal into one short
 * line for the user; the token-text checks decide whether the tokens may be used.
 */
#include "signin/tokenresponse.h"

#include "session/showntext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// The server's words go into a message box: one short line.
constexpr qsizetype MaxShownLength = 200;
}

TokenResponse ParseTokenResponse(const QByteArray &body)
{
    // A body that is not JSON, or is an array, yields an empty object: every field stays empty and
    // expiry invalid.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    TokenResponse response;
    response.accessToken = object.value(QStringLiteral("access_token")).toString();
    response.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
    response.error = object.value(QStringLiteral("error")).toString();
    response.errorDescription = object.value(QStringLiteral("error_description")).toString();
    // Some servers send the lifetime as a string.
    const QJsonValue lifetime = object.value(QStringLiteral("expires_in"));
    // "3600" and 3600 both give 3600 seconds; an unparsable string, zero or a negative value
    // leaves expiry invalid.
    const qint64 seconds = lifetime.isString() ? lifetime.toString().toLongLong() : lifetime.toInteger();
    if (seconds > 0)
        response.expiry = QDateTime::currentDateTimeUtc().addSecs(seconds);
    return response;
}

bool IsTokenText(const QString &text)
{
    // Every character must lie from space to tilde: a tab or any non-ASCII letter fails.
    return !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; });
}

bool CarriesUsableTokens(const TokenResponse &response)
{
    // An absent refresh token is allowed; a present one must be token text too.
    return IsTokenText(response.accessToken) && (response.refreshToken.isEmpty() || IsTokenText(response.refreshToken));
}

QString RefusalReason(const TokenResponse &response)
{
    QString reason = ShownExcerpt(response.error, MaxShownLength);
    if (!response.errorDescription.isEmpty())
        reason += QStringLiteral(": ") + ShownExcerpt(response.errorDescription, MaxShownLength);
    return reason;
}

QString TokenRefusalText(int httpStatus, const TokenResponse &response)
{
    const QString reason = RefusalReason(response);
    // Example: status 400 with error invalid_grant and no description gives "HTTP 400,
    // invalid_grant".
    return QStringLiteral("HTTP %1").arg(httpStatus) + (reason.isEmpty() ? QString() : QStringLiteral(", ") + reason);
}
