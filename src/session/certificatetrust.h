#pragma once

#include <QList>
#include <QObject>
#include <QSslError>

class FMain;
class QSslCertificate;
class SessionEngine;

// Decides about a server certificate that failed verification: one the user
// trusted before for the same host and port goes through; any other is put
// to the user, who may trust it (it is then remembered) or end the check.
class CertificateTrust : public QObject {
    Q_OBJECT
public:
    CertificateTrust(FMain &window, SessionEngine &engine);

    void MailSocket_CertificateUnverified(const QSslCertificate &certificate, const QList<QSslError> &errors);

private:
    FMain &m_window;
    SessionEngine &m_engine;
};
