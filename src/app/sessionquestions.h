#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QWidget;

// A server certificate that failed verification and is not trusted yet.
struct CertificateQuestionFacts {
    QString host;
    quint16 port = 0;
    QSslCertificate certificate;
    QList<QSslError> errors;
    QString remembered; // the fingerprint trusted before for this server, if another
};

// Asks the user whether to trust the certificate for this server and port;
// a yes is remembered in the trust file (a box says so when it cannot be).
bool TrustCertificate(QWidget *parent, const CertificateQuestionFacts &facts, const QString &trustFilePath);

// Asks whether the password may go in clear to this server, and whether to
// remember a yes for it in the trust file.
bool ConsentToClearText(QWidget *parent, const QString &host, quint16 port, const QString &trustFilePath);
