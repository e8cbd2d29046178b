/*
 * Builds the PKCE pair: a random verifier from the system generator, and its challenge, the
 * unpadded base64url SHA-256 digest, which must come from that same verifier.
 */
#include "signin/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
constexpr int VerifierLength = 64;
const QByteArray Unreserved =
    QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
}

QByteArray NewPkceVerifier()
{
    QByteArray verifier;
    verifier.reserve(VerifierLength);
    QRandomGenerator *random = QRandomGenerator::system();
    // Each character is a uniform pick among the 66 unreserved ones, so the verifier needs no URL
    // encoding.
    for (int i = 0; i < VerifierLength; ++i)
        verifier += Unreserved.at(random->bounded(int(Unreserved.size())));
    return verifier;
}

QByteArray PkceChallenge(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
