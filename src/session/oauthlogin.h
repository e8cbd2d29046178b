#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class FMain;
class SessionEngine;
struct AccessTokenResult;

// Asks for an access token; may wait on the network.
using TokenRequest = std::function<AccessTokenResult()>;

// Logs in with AUTH and an OAuth2 bearer token instead of USER and PASS:
// OAUTHBEARER when the server offers it, else XOAUTH2. A token refused by the
// server is renewed once and tried again. Only ever on an encrypted
// connection: a token is as good as a password. False, with the failure
// shown and the session reset, when the check has to end.
bool LogInWithToken(FMain &window, SessionEngine &engine, const QStringList &mechanisms, const QString &user,
                    const TokenRequest &current, const TokenRequest &renew);
