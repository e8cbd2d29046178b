// The whole program against a real Dovecot that speaks TLS: implicit TLS on
// its pop3s port, STLS on its plain port, and a certificate that nothing
// vouches for, put to the user.
#include "accounts/faccount.h"
#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "session/mailsocket.h"
#include "session/trustedcertificates.h"

#include "dovecotserver.h"
#include "filebytes.h"
#include "sessionfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Folder handed to DovecotServer as its fixture; the macro's path and the literal join at compile
// time into one string.
const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");
// Compared with QCOMPARE against the box title, so the leading space is part of what must match.
const QString CertificateTitle = QStringLiteral(" Certificato");
// The error box expected after the certificate question is answered No.
const QString RefusedMessage = QStringLiteral("Errore, certificato del server non accettato...");

// The pop3s port taken for 995, the plain port with STLS, or the pop3s port
// as any other port, with the account set to TLS from the start.
enum class Port { ImplicitTls, Stls, TlsFromStartOnAnyPort };

// The main window against the server.
struct TlsSession : SessionFixture {
    // Stls connects to the plain port and every other case to the pop3s port; initTestCase proves
    // the two differ, so the Stls account never lands on the port named as implicit TLS below.
    TlsSession(const DovecotServer &server, Port port)
        : SessionFixture(port == Port::Stls ? server.port() : server.tlsPort(), DovecotServer::user(),
                         DovecotServer::password())
    {
        // No implicit TLS port is set here, so only the account's TlsFromStart setting can ask for
        // TLS on the pop3s port.
        if (port == Port::TlsFromStartOnAnyPort)
            window.accountDialog()->activeSettings().security = Security::TlsFromStart;
        else
            window.mailSocket->setImplicitTlsPort(server.tlsPort());
    }

    // The server's certificate verifies as one from an authority would.
    void trustTestAuthority()
    {
        // Starting from the default configuration keeps the system authorities and adds the
        // server's own certificate as one more; tests that skip this get the certificate question
        // instead.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(DovecotServer::certificate());
        window.mailSocket->setTlsConfiguration(configuration);
    }

    void quit()
    {
        // The disconnect is not instant: QTRY_VERIFY keeps the event loop running until Look shows
        // again, the state that sessionOpen counts as closed.
        QTest::mouseClick(window.Quit, Qt::LeftButton);
        QTRY_VERIFY(!window.Look->isHidden());
    }

    // Accepted certificates are written to this file inside the session's folder, so each session
    // starts without one.
    QString trustFile() const { return folder.filePath(TrustedCertificates::FileName); }
    bool padlockShown() const { return !window.Lucchetto->isHidden(); }
    bool sessionOpen() const { return window.Look->isHidden() && !window.Quit->isHidden(); }
    // True only when each LED still has its start colour; an empty Led list also gives true.
    bool lightsDim() const
    {
        for (int light = 0; light < window.Led.size(); ++light) {
            if (window.Led.at(light)->fillColor() != LedStartColor(light))
                return false;
        }
        return true;
    }
};

} // namespace

class TestEndToEndTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Run once per row added by the _data slot, with QFETCH reading that row's Port.
    void trustedCertificateGivesAnEncryptedSession_data();
    void trustedCertificateGivesAnEncryptedSession();
    void untrustedCertificateRefusedEndsTheCheck();
    void untrustedCertificateAcceptedIsRemembered();

private:
    // Every message has its row, and a few rows show their headers came through whole.
    void compareList(const TlsSession &session);

    // One server for all: no test here changes the mailbox.
    std::unique_ptr<DovecotServer> m_server;
};

void TestEndToEndTls::initTestCase()
{
    if (DovecotServer::program().isEmpty()) {
        const char *missing = "dovecot is not installed (package dovecot-pop3d; scripts/install-deps.sh installs it)";
        // A CI run without it would pass without testing anything.
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(missing);
        QSKIP(missing);
    }
    // The trust and fingerprint checks below rely on the certificate, so an unreadable one stops
    // the run before any test.
    QVERIFY(!DovecotServer::certificate().isNull());
    m_server = std::make_unique<DovecotServer>(FixtureFolder, DovecotServer::Tls::On);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // With a missing or shared TLS port, the Stls and ImplicitTls rows would not test different
    // paths.
    QVERIFY(m_server->tlsPort() != 0);
    QVERIFY(m_server->tlsPort() != m_server->port());
}

void TestEndToEndTls::cleanupTestCase()
{
    // Destroys the server before QtTest returns, after the last test.
    m_server.reset();
}

void TestEndToEndTls::compareList(const TlsSession &session)
{
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), m_server->messages().size());
    // mid(1) skips the first column; row 1 carries non-ASCII text, so a subject mangled on its way
    // through the TLS session would show there.
    QCOMPARE(session.row(0).mid(1), QStringList({"Mario Rossi <mario.rossi@example.it>",
                                                 "Luca Bianchi <luca.bianchi@example.com>", "Riunione di lunedi"}));
    QCOMPARE(session.row(1).mid(1), QStringList({"Anna Verdi <anna.verdi@example.it>", "colleghi@example.it",
                                                 "Café ☕ e cornetti per tutti"}));
    QCOMPARE(session.row(19).mid(1),
             QStringList({"\"Servizio Clienti Example\" <servizio.clienti@example.com>", "Cliente <cliente@example.org>",
                          "Il tuo ordine e' stato spedito"}));
}

void TestEndToEndTls::trustedCertificateGivesAnEncryptedSession_data()
{
    QTest::addColumn<Port>("port");
    QTest::newRow("implicit TLS on the pop3s port") << Port::ImplicitTls;
    QTest::newRow("STLS on the plain port") << Port::Stls;
    QTest::newRow("TLS from the start on a port that is not 995") << Port::TlsFromStartOnAnyPort;
}

void TestEndToEndTls::trustedCertificateGivesAnEncryptedSession()
{
    QFETCH(Port, port);
    TlsSession session(*m_server, port);
    session.trustTestAuthority();

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList());
    QCOMPARE(session.modals.unexpected(), QStringList());
    QVERIFY(session.sessionOpen());
    QVERIFY(session.padlockShown());
    QVERIFY(session.window.mailSocket->isEncrypted());
    compareList(session);
    // No certificate question was asked, so nothing may be remembered.
    QVERIFY(!QFile::exists(session.trustFile()));

    session.quit();
    // The padlock goes with the session.
    QVERIFY(!session.padlockShown());
    QCOMPARE(session.modals.boxTexts(), QStringList());
}

void TestEndToEndTls::untrustedCertificateRefusedEndsTheCheck()
{
    TlsSession session(*m_server, Port::ImplicitTls);
    // Answers are queued in the order the boxes appear: No to the certificate question, then Ok to
    // the error box that follows.
    session.modals.pressInBox(QMessageBox::No).pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxes().size(), 2);
    QCOMPARE(session.modals.boxes().at(0).title, CertificateTitle);
    QCOMPARE(session.modals.boxes().at(1).title, QStringLiteral(" Errore"));
    QCOMPARE(session.modals.boxes().at(1).text, RefusedMessage);
    QCOMPARE(session.modals.unexpected(), QStringList());
    // A refused certificate leaves the window as before the check: lights dim, Look shown, no
    // rows, no connection, no trust file.
    QVERIFY(session.lightsDim());
    QVERIFY(!session.window.Look->isHidden());
    QVERIFY(session.window.Quit->isHidden());
    QVERIFY(!session.padlockShown());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QVERIFY(!Module().Connected);
    QVERIFY(!QFile::exists(session.trustFile()));
}

void TestEndToEndTls::untrustedCertificateAcceptedIsRemembered()
{
    TlsSession session(*m_server, Port::ImplicitTls);
    // The fingerprint is computed here so the same value can be looked for in the question and in
    // the trust file.
    session.modals.pressInBox(QMessageBox::Yes);
    const QString fingerprint = Fingerprint(DovecotServer::certificate());

    session.check();

    QCOMPARE(session.modals.boxes().size(), 1);
    const ModalScript::SeenBox question = session.modals.boxes().first();
    QCOMPARE(question.title, CertificateTitle);
    // The question names the host and the actual pop3s port, which is chosen at start rather than
    // fixed.
    QVERIFY2(question.text.contains(QStringLiteral("127.0.0.1 (porta %1)").arg(m_server->tlsPort())),
             qPrintable(question.text));
    QVERIFY2(question.text.contains(fingerprint), qPrintable(question.text));
    QVERIFY(session.sessionOpen());
    QVERIFY(session.padlockShown());
    compareList(session);
    // One line per accepted certificate, "host:port fingerprint" ended by CRLF, compared as
    // Latin-1 bytes.
    QCOMPARE(ReadBytes(session.trustFile()),
             QStringLiteral("127.0.0.1:%1 %2\r\n").arg(m_server->tlsPort()).arg(fingerprint).toLatin1());
    // Only the owner may read or write the file.
    QCOMPARE(PermissionBits(session.trustFile()), 0600);

    // A new connection to the same server and port goes through unasked.
    session.quit();
    session.check();

    // The count stays at the one box from the first check, so the second connection asked nothing.
    QCOMPARE(session.modals.boxes().size(), 1);
    QCOMPARE(session.modals.unexpected(), QStringList());
    QVERIFY(session.sessionOpen());
    QVERIFY(session.padlockShown());
    compareList(session);
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestEndToEndTls)
#include "tst_endtoend_tls.moc"
