#pragma once

class MailSocket;
class QHostAddress;
class QString;

// Whether a server is this machine (127.0.0.0/8, ::1, "localhost"): a
// password sent to it in clear never crosses a network.
bool IsLocalServer(const QString &host, const QHostAddress &peer);

// Whether the password may go out on this connection without asking: it is
// encrypted, the server is this machine, or the user has said yes for good
// (kept in the trust file at trustFilePath).
bool PasswordMayGoUnasked(const MailSocket &socket, const QString &trustFilePath);
