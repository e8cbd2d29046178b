#pragma once

#include <QString>

class QSslCertificate;

// The SHA-256 digest of the certificate's DER form, as upper-case hex pairs
// joined by ":".
QString Fingerprint(const QSslCertificate &certificate);

// Certificates that the user chose to trust although they failed verification,
// kept in a file beside the account files: one Latin-1 line per server,
// "host:port fingerprint", CR LF ended. Host names compare in any case.
class TrustedCertificates {
public:
    static inline const QString FileName = QStringLiteral("certificati.txt");

    explicit TrustedCertificates(const QString &path);

    // The fingerprint remembered for this server; empty when there is none
    // or the file cannot be read (a symbolic link is never read through).
    QString Remembered(const QString &host, quint16 port) const;

    // Replaces this server's line, or adds one, keeping every other line as
    // it stands. The file is replaced in one step (a temporary file renamed
    // over it), readable and writable by its owner only. False, with the file
    // untouched, when it exists but cannot be read, or cannot be written; a
    // symbolic link in its place, even a dangling one, counts as both.
    bool Remember(const QString &host, quint16 port, const QString &fingerprint) const;

private:
    QString m_path;
};
