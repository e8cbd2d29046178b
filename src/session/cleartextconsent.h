#pragma once

class FMain;
class MailSocket;
class QHostAddress;
class QString;
class SessionEngine;

// Whether a server is this machine (127.0.0.0/8, ::1, "localhost"): a
// password sent to it in clear never crosses a network.
bool IsLocalServer(const QString &host, const QHostAddress &peer);

// Whether the password may go out on this connection without asking: it is
// encrypted, the server is this machine, or the user has said yes for good
// (kept in the trust file at trustFilePath).
bool PasswordMayGoUnasked(const MailSocket &socket, const QString &trustFilePath);

// Before the login, on a connection without TLS to another machine: asks the
// user whether the password may go out in clear, and whether to remember a
// yes for this server (in the trust file). True when it may go; false when
// the user said no: the session has been reset and nothing was sent.
bool ConsentToClearTextPassword(FMain &window, SessionEngine &engine);
