#pragma once

#include <QStringList>

class FMain;
class SessionEngine;

// What the server offers for the rest of the session.
struct SessionCapabilities {
    // RFC 2449 PIPELINING: commands may be sent without waiting for replies.
    bool pipelining = false;
    // UIDL (RFC 1939): the messages' unique ids.
    bool uidl = false;
    // RFC 5034 SASL: the authentication mechanisms AUTH takes.
    QStringList saslMechanisms;
};

// After the greeting: asks for the server's capabilities (CAPA, RFC 2449)
// and, on a connection still in clear that lists STLS, turns it into TLS
// (RFC 2595) before the login and asks again, as the answer given in clear
// no longer counts. A server that refuses CAPA is spoken to as before,
// without pipelining and, on a clear connection, in clear; once STLS is
// offered there is no way back to clear text.
// False when the check has to end: the user has been told, the session reset.
bool NegotiateCapabilities(FMain &window, SessionEngine &engine, SessionCapabilities &offered);
