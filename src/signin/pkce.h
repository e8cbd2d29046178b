#pragma once

#include <QByteArray>

// Proof Key for Code Exchange (RFC 7636), S256 only: the authorization request
// carries the challenge, the token request the verifier it came from, so a
// code caught on its way back to the program is worth nothing to another one.

// 64 characters from the unreserved set, drawn from the system's generator.
QByteArray NewPkceVerifier();

// base64url(SHA-256(verifier)) without padding.
QByteArray PkceChallenge(const QByteArray &verifier);
