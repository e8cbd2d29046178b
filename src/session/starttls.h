#pragma once

class FMain;
class SessionEngine;

// After the greeting: asks for the server's capabilities (CAPA, RFC 2449) and,
// when they list STLS, turns the connection into TLS (RFC 2595) before the
// login. A server that refuses CAPA or does not list STLS is spoken to in
// clear as before; once STLS is offered there is no way back to clear text.
// Nothing is asked on a connection that is encrypted already.
// False when the check has to end: the user has been told, the session reset.
bool NegotiateStartTls(FMain &window, SessionEngine &engine);
