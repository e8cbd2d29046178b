/*
 * Drives the main window's mail check against ScriptedPop3Server to test encrypted sessions. It
 * covers implicit TLS on a port moved onto the scripted server, the STLS upgrade after CAPA, the
 * Lucchetto label that padlockShown() reads, and the user's choice for a certificate that does not
 * verify. Each test builds a script from the shared pieces below and a Session fixture pointed at
 * the server. It queues the answers for any message boxes through modals before calling check().
 * It then compares the box texts, what the server read in clear and in total, the trust file and
 * which window controls are shown.
 */
#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/proportionallayout.h"
#include "app/statuslights.h"
#include "app/twips.h"
#include "filebytes.h"
#include "scriptedpop3server.h"
#include "session/mailsocket.h"
#include "app/windowsession.h"
#include "session/trustedcertificates.h"
#include "sessionfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>

using Encryption = ScriptedPop3Server::Encryption;

namespace {

// These texts are compared exactly, leading spaces included.
const QString CertificateTitle = QStringLiteral(" Certificato");
const QString RefusedMessage = QStringLiteral("Errore, certificato del server non accettato...");
const QString StlsRefusedMessage = QStringLiteral("Errore, il server rifiuta la connessione sicura (STLS)...");
const QString HandshakeFailedMessage = QStringLiteral("Errore nella connessione sicura con il server...");

// Every script starts with this greeting, ahead of whatever the row adds.
const QStringList Greeting = {"S: +OK POP3 pronto"};
// Login and an empty mailbox; the connection stays open.
const QStringList LoginAndList = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK",
                                  "C: LIST",        "S: +OK 0 messaggi", "S: ."};
// Capabilities are asked for again once the connection is encrypted (RFC 2595).
const QStringList CapaOverTls = {"C: CAPA", "S: +OK", "S: USER", "S: ."};
// After TLS is up, the client asks CAPA again and only then logs in.
const QStringList LoginAndListOverTls = CapaOverTls + LoginAndList;
// STLS sits among other capabilities, so the client has to scan the whole list rather than its
// first line.
const QStringList StlsOffered = {"C: CAPA", "S: +OK Capacità", "S: TOP", "S: STLS", "S: USER", "S: ."};
// These are the commands of the login and listing. After a failed STLS, none of them may reach the
// server. When login goes in clear, they are appended to the expected clear-text lines.
const QStringList LinesSentByTheCheck = {"USER utente", "PASS segreto", "LIST"};

// Gives the fingerprint of the test certificate made for the given identity. "localhost" is the
// identity the scripted server presents here. "other" gives a different fingerprint, used as the
// stored one when the certificate has changed.
QString FingerprintOf(const QString &identity)
{
    return Fingerprint(ScriptedPop3Server::TestCertificate(identity));
}

// The main window against the scripted server, with the implicit TLS port
// moved onto it when it speaks implicit TLS.
struct Session : SessionFixture {
    // The fixture points the window at the server's port. For implicit TLS, that same port is also
    // set as the implicit TLS port, so the socket negotiates TLS there instead of speaking in
    // clear.
    Session(const ScriptedPop3Server &server, Encryption encryption)
        : SessionFixture(server.port())
    {
        if (encryption == Encryption::ImplicitTls)
            window.mailSocket->setImplicitTlsPort(server.port());
    }

    // The test certificate verifies as one from an authority would.
    void trustTestAuthority()
    {
        // Adding the localhost test certificate as a CA makes it pass verification. Without this,
        // the trust question box would appear, and tests that queue no answer for it would see an
        // unexpected box.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(ScriptedPop3Server::TestCertificate(QStringLiteral("localhost")));
        window.mailSocket->setTlsConfiguration(configuration);
    }

    // The trust file lives in the fixture's own folder, so each test starts without one.
    QString trustFile() const { return folder.filePath(TrustedCertificates::FileName); }
    bool padlockShown() const { return !window.Lucchetto->isHidden(); }
    // A session counts as open when the Look control is hidden and Quit is shown.
    bool sessionOpen() const { return window.Look->isHidden() && !window.Quit->isHidden(); }
};

} // namespace

class SecureSessionTest : public QObject {
    Q_OBJECT
private slots:
    void padlockIsPlacedLikeTheOtherControls();
    void securedOrClearLogin_data();
    void securedOrClearLogin();
    void failedStlsEndsTheCheck_data();
    void failedStlsEndsTheCheck();
    void untrustedCertificateIsPutToTheUser_data();
    void untrustedCertificateIsPutToTheUser();
    void trustedCertificateIsNotAskedAgain();
    void unwritableTrustFileStillLetsTheCheckGoOn();
    void changedCertificateIsAskedAgain_data();
    void changedCertificateIsAskedAgain();
    void refusedPasswordIsTheBoxWhateverFollows_data();
    void refusedPasswordIsTheBoxWhateverFollows();
};

void SecureSessionTest::padlockIsPlacedLikeTheOtherControls()
{
    // An empty script is enough here, because only the server's port is needed to build the
    // fixture.
    ScriptedPop3Server server({});
    Session session(server, Encryption::Plain);
    QLabel *padlock = session.window.findChild<QLabel *>(QStringLiteral("Lucchetto"));

    QCOMPARE(padlock, session.window.Lucchetto);
    QVERIFY(session.window.Controls().contains(padlock));
    QVERIFY(padlock->isHidden());
    QVERIFY(!padlock->pixmap().isNull());
    // The position is given in twips, and LayoutTagProperty carries the same four numbers as text
    // with a leading space.
    QCOMPARE(padlock->geometry(), TwipsRect(2640, 420, 195, 195));
    QCOMPARE(padlock->property(LayoutTagProperty).toString(), QStringLiteral(" 2640, 420, 195, 195"));

    // Beside the lights, at their height, whatever the window's size.
    LedShape *lastLight = session.window.Led.at(5);
    // Doubling the window size forces the proportional layout to scale. The wait then holds until
    // the light is more than 2 pixels wider than its unscaled 135 twips, so the comparisons below
    // see positions after the rescale.
    session.window.resize(session.window.size() * 2);
    QTRY_VERIFY(lastLight->geometry().width() > TwipsToPixels(135) + 2);
    QCOMPARE(padlock->geometry().top(), lastLight->geometry().top());
    QCOMPARE(padlock->geometry().height(), lastLight->geometry().height());
    QVERIFY(padlock->geometry().left() > lastLight->geometry().right());
}

void SecureSessionTest::securedOrClearLogin_data()
{
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<QStringList>("beforeLogin");
    QTest::addColumn<QStringList>("inClear");

    // beforeLogin goes between Greeting and LoginAndList. inClear lists what the server must have
    // read before encryption started, and it is empty for implicit TLS.
    QTest::newRow("implicit TLS, CAPA asked") << Encryption::ImplicitTls << CapaOverTls << QStringList();
    QTest::newRow("implicit TLS, CAPA refused")
        << Encryption::ImplicitTls << QStringList{"C: CAPA", "S: -ERR"} << QStringList();
    // Only CAPA and STLS travel in clear. Everything after the T step, including the second CAPA
    // and the login, goes over TLS.
    QTest::newRow("STLS offered and used")
        << Encryption::Plain << StlsOffered + QStringList{"C: STLS", "S: +OK Inizio TLS", "T"} + CapaOverTls
        << QStringList{"CAPA", "STLS"};
    // The capability is matched regardless of case.
    QTest::newRow("STLS offered in lower case")
        << Encryption::Plain
        << QStringList{"C: CAPA", "S: +OK", "S: stls", "S: .", "C: STLS", "S: +OK", "T"} + CapaOverTls
        << QStringList{"CAPA", "STLS"};
    // Anyone on the path could have written that line: it must not count as the server's.
    QTest::newRow("clear text behind the reply to STLS is dropped")
        << Encryption::Plain
        << StlsOffered + QStringList{"C: STLS", "R: +OK\\r\\n+OK falso\\r\\n-ERR iniet", "T"} + CapaOverTls
        << QStringList{"CAPA", "STLS"};
    // When CAPA is refused, the client logs in in clear, so its login and LIST commands also
    // appear among the clear lines and the padlock stays hidden.
    QTest::newRow("CAPA refused")
        << Encryption::Plain << QStringList{"C: CAPA", "S: -ERR comando sconosciuto"}
        << QStringList{"CAPA"} + LinesSentByTheCheck;
    // None of these lines counts as the STLS capability: not a line with a prefix, not a
    // dot-stuffed line and not a numeric line. The login therefore goes in clear.
    QTest::newRow("STLS not listed, capabilities that look like list lines")
        << Encryption::Plain << QStringList{"C: CAPA", "S: +OK", "S: 1 120", "S: XSTLS", "S: ..STLS", "S: ."}
        << QStringList{"CAPA"} + LinesSentByTheCheck;
}

void SecureSessionTest::securedOrClearLogin()
{
    QFETCH(Encryption, encryption);
    QFETCH(QStringList, beforeLogin);
    QFETCH(QStringList, inClear);
    ScriptedPop3Server server(Greeting + beforeLogin + LoginAndList, encryption);
    Session session(server, encryption);
    // The certificate verifies, so no box is expected at all.
    session.trustTestAuthority();

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList());
    QVERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    QCOMPARE(server.receivedInClear(), inClear);
    QVERIFY(session.sessionOpen());
    QCOMPARE(session.window.ListaMessaggi->count(), 0);
    // The encryption state comes from the row itself. In the "CAPA refused" row, inClear contains
    // "USER utente", so encrypted is false. In the STLS rows, inClear is {"CAPA","STLS"}, so
    // encrypted is true.
    const bool encrypted = !inClear.contains(QStringLiteral("USER utente"));
    QCOMPARE(session.padlockShown(), encrypted);
    QCOMPARE(session.window.mailSocket->isEncrypted(), encrypted);
    // A certificate that verifies is never written to the trust file.
    QVERIFY(!QFile::exists(session.trustFile()));

    // Ending the session hides the padlock again.
    session.window.session()->End();
    QVERIFY(!session.padlockShown());
}

void SecureSessionTest::failedStlsEndsTheCheck_data()
{
    QTest::addColumn<QStringList>("afterStls");
    QTest::addColumn<QString>("message");

    // Each row's steps follow "C: STLS". The two handshake rows differ in what the server does
    // instead of TLS, yet both expect the same box.
    QTest::newRow("STLS refused") << QStringList{"S: -ERR non ora", "E"} << StlsRefusedMessage;
    QTest::newRow("server closes instead of the handshake") << QStringList{"S: +OK", "X"} << HandshakeFailedMessage;
    QTest::newRow("server goes on in clear")
        << QStringList{"S: +OK", "P: 200", "S: +OK ancora in chiaro", "X"} << HandshakeFailedMessage;
}

void SecureSessionTest::failedStlsEndsTheCheck()
{
    QFETCH(QStringList, afterStls);
    QFETCH(QString, message);
    ScriptedPop3Server server(Greeting + StlsOffered + QStringList{"C: STLS"} + afterStls);
    Session session(server, Encryption::Plain);
    session.trustTestAuthority();
    // The single Ok answers the error box that ends the check.
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{message});
    QCOMPARE(session.modals.boxes().first().title, QStringLiteral(" Errore"));
    // The connection is over, whichever side ended it.
    QTRY_VERIFY(server.clientHasClosed() || server.scriptDone());
    // No command went out after STLS, in clear or otherwise (a server that
    // stayed in clear may have taken the client's handshake for lines).
    QCOMPARE(server.received().mid(0, 2), QStringList({"CAPA", "STLS"}));
    for (const QString &line : LinesSentByTheCheck)
        QVERIFY(!server.received().contains(line));
    QVERIFY(!session.window.Look->isHidden());
    QVERIFY(session.window.Quit->isHidden());
    QVERIFY(!session.padlockShown());
    // The module-wide Connected flag is cleared as well as the window controls.
    QVERIFY(!Module().Connected);
}

void SecureSessionTest::untrustedCertificateIsPutToTheUser_data()
{
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<QStringList>("beforeHandshake");
    QTest::addColumn<bool>("trust");

    // Plain-port rows reach the handshake through CAPA and STLS. Implicit TLS rows start it
    // straight away.
    const QStringList stls = StlsOffered + QStringList{"C: STLS", "S: +OK", "T"};
    QTest::newRow("implicit TLS, trusted") << Encryption::ImplicitTls << QStringList() << true;
    QTest::newRow("implicit TLS, not trusted") << Encryption::ImplicitTls << QStringList() << false;
    QTest::newRow("STLS, trusted") << Encryption::Plain << stls << true;
    QTest::newRow("STLS, not trusted") << Encryption::Plain << stls << false;
}

void SecureSessionTest::untrustedCertificateIsPutToTheUser()
{
    QFETCH(Encryption, encryption);
    QFETCH(QStringList, beforeHandshake);
    QFETCH(bool, trust);
    // On the implicit TLS port the greeting waits in the server's buffer until the handshake is over.
    ScriptedPop3Server server(Greeting + beforeHandshake + (trust ? LoginAndListOverTls : QStringList{"E"}),
                              encryption);
    Session session(server, encryption);
    // Answers are queued in the order the boxes appear. Yes or No answers the certificate
    // question, and on refusal an Ok follows for the RefusedMessage box.
    session.modals.pressInBox(trust ? QMessageBox::Yes : QMessageBox::No);
    if (!trust)
        session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    QVERIFY(session.modals.boxes().size() >= 1);
    const ModalScript::SeenBox question = session.modals.boxes().first();
    QCOMPARE(question.title, CertificateTitle);
    QCOMPARE(question.icon, QMessageBox::Information);
    // The question names the host and port the socket connected to, lists the verification errors
    // as "- " items, and must mention "autofirmato" and the localhost certificate's SHA-256
    // fingerprint.
    QVERIFY2(question.text.startsWith(
                 QStringLiteral("Il certificato del server 127.0.0.1 (porta %1) non è stato verificato:\n- ")
                     .arg(server.port())),
             qPrintable(question.text));
    QVERIFY(question.text.contains(QStringLiteral("autofirmato")));
    QVERIFY(question.text.contains(QStringLiteral("Impronta SHA-256 del certificato:\n")
                                   + FingerprintOf(QStringLiteral("localhost"))));
    QVERIFY(question.text.endsWith(
        QStringLiteral("Considerare attendibile questo certificato per questo server e questa porta?")));

    if (trust) {
        QCOMPARE(session.modals.boxes().size(), 1);
        QVERIFY(session.sessionOpen());
        QVERIFY(session.padlockShown());
        // An accepted certificate is stored as one Latin-1 line, "host:port fingerprint" ended by
        // CRLF, and the file is readable only by its owner (0600).
        QCOMPARE(ReadBytes(session.trustFile()),
                 QStringLiteral("127.0.0.1:%1 %2\r\n")
                     .arg(server.port())
                     .arg(FingerprintOf(QStringLiteral("localhost")))
                     .toLatin1());
        QCOMPARE(PermissionBits(session.trustFile()), 0600);
    } else {
        QCOMPARE(session.modals.boxTexts().mid(1), QStringList{RefusedMessage});
        QVERIFY(!session.window.Look->isHidden());
        QVERIFY(!session.padlockShown());
        QVERIFY(!QFile::exists(session.trustFile()));
        // After a refusal, no login command reaches the server. Over implicit TLS it receives
        // nothing at all. Over STLS it receives only CAPA and STLS.
        QCOMPARE(server.received(), beforeHandshake.isEmpty() ? QStringList() : QStringList({"CAPA", "STLS"}));
    }
    // Every box that appeared had an answer queued for it.
    QCOMPARE(session.modals.unexpected(), QStringList());
}

void SecureSessionTest::trustedCertificateIsNotAskedAgain()
{
    const QStringList session = Greeting + LoginAndListOverTls;
    // The reset closes the first connection; the second check opens another.
    ScriptedPop3Server server(session + QStringList{"E", "A"} + session, Encryption::ImplicitTls);
    Session fixture(server, Encryption::ImplicitTls);
    fixture.modals.pressInBox(QMessageBox::Yes);

    fixture.check();
    // Only the first check asks the question.
    QCOMPARE(fixture.modals.boxes().size(), 1);
    QVERIFY(fixture.sessionOpen());

    // As after the server's close: the check can start again.
    fixture.window.session()->End();
    fixture.check();

    QTRY_VERIFY(server.scriptDone());
    // Still one box after the second check: the fingerprint stored by the first check matched.
    QCOMPARE(fixture.modals.boxes().size(), 1);
    QVERIFY(fixture.sessionOpen());
    QVERIFY(fixture.padlockShown());
}

void SecureSessionTest::unwritableTrustFileStillLetsTheCheckGoOn()
{
    ScriptedPop3Server server(Greeting + LoginAndListOverTls, Encryption::ImplicitTls);
    Session session(server, Encryption::ImplicitTls);
    // A directory at the trust file's path makes the write fail. Yes accepts the certificate, and
    // Ok answers the write-error box that follows.
    QVERIFY(QDir().mkdir(session.trustFile()));
    session.modals.pressInBox(QMessageBox::Yes).pressInBox(QMessageBox::Ok);

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(session.modals.boxTexts().mid(1),
             QStringList{QStringLiteral("Errore di scrittura del file dei certificati...")});
    QVERIFY(session.sessionOpen());
    QVERIFY(session.padlockShown());
    // The failed write leaves the directory in place, and the check goes on with the certificate
    // accepted for this session.
    QVERIFY(QFileInfo(session.trustFile()).isDir());
}

void SecureSessionTest::changedCertificateIsAskedAgain_data()
{
    QTest::addColumn<bool>("trust");
    QTest::newRow("new certificate trusted") << true;
    QTest::newRow("new certificate not trusted") << false;
}

void SecureSessionTest::changedCertificateIsAskedAgain()
{
    QFETCH(bool, trust);
    ScriptedPop3Server server(Greeting + (trust ? LoginAndListOverTls : QStringList{"E"}), Encryption::ImplicitTls);
    Session session(server, Encryption::ImplicitTls);
    // The second line belongs to another server and must come through untouched. The first line
    // stores the "other" fingerprint for this host and port, so the localhost certificate now
    // presented counts as changed.
    const QString otherServer = QStringLiteral("pop.example.org:995 AA:BB\r\n");
    const QByteArray before = (QStringLiteral("127.0.0.1:%1 %2\r\n")
                                   .arg(server.port())
                                   .arg(FingerprintOf(QStringLiteral("other")))
                               + otherServer)
                                  .toLatin1();
    QVERIFY(WriteBytes(session.trustFile(), before));
    session.modals.pressInBox(trust ? QMessageBox::Yes : QMessageBox::No);
    if (!trust)
        session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QTRY_VERIFY(server.scriptDone());
    const QString question = session.modals.boxes().first().text;
    QVERIFY2(question.startsWith(QStringLiteral("Attenzione: il certificato del server 127.0.0.1 (porta %1) è "
                                                "cambiato rispetto a quello accettato in precedenza")
                                     .arg(server.port())),
             qPrintable(question));
    QVERIFY(question.contains(FingerprintOf(QStringLiteral("localhost"))));
    if (trust) {
        QCOMPARE(session.modals.boxes().size(), 1);
        QVERIFY(session.sessionOpen());
        // Trusting rewrites this server's line with the new fingerprint in its old place and keeps
        // the other server's line after it.
        QCOMPARE(ReadBytes(session.trustFile()),
                 (QStringLiteral("127.0.0.1:%1 %2\r\n")
                      .arg(server.port())
                      .arg(FingerprintOf(QStringLiteral("localhost")))
                  + otherServer)
                     .toLatin1());
    } else {
        QCOMPARE(session.modals.boxTexts().mid(1), QStringList{RefusedMessage});
        QVERIFY(!session.sessionOpen());
        // Refusing leaves the file byte for byte as it was.
        QCOMPARE(ReadBytes(session.trustFile()), before);
    }
}

void SecureSessionTest::refusedPasswordIsTheBoxWhateverFollows_data()
{
    QTest::addColumn<Encryption>("encryption");
    QTest::newRow("in clear") << Encryption::Plain;
    QTest::newRow("over TLS") << Encryption::ImplicitTls;
}

// A server that refuses the password and then refuses whatever else it
// reads, all in one write: the box tells of the password.
void SecureSessionTest::refusedPasswordIsTheBoxWhateverFollows()
{
    QFETCH(Encryption, encryption);
    // PIPELINING is advertised, so the client sends USER and PASS without waiting, which is why
    // the script expects both C lines before any reply.
    const QStringList capabilities = {"C: CAPA", "S: +OK", "S: USER", "S: PIPELINING", "S: ."};
    // The R step answers with all four lines in a single write: +OK for USER, the -ERR for PASS,
    // then two more -ERR lines the client must not report.
    ScriptedPop3Server server(Greeting + capabilities
                                  + QStringList{"C: USER utente", "C: PASS segreto",
                                                "R: +OK\r\n-ERR [AUTH] Authentication failed.\r\n"
                                                "-ERR Unknown command.\r\n-ERR Unknown command.\r\n",
                                                "C: QUIT", "E"},
                              encryption);
    Session session(server, encryption);
    session.trustTestAuthority();
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{QStringLiteral("Errore, password errata...")});
    // The box's detail quotes the server's reply to PASS, not the later -ERR lines.
    QCOMPARE(session.modals.boxes().first().detail,
             QStringLiteral("Risposta del server: -ERR [AUTH] Authentication failed."));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    QVERIFY(!session.sessionOpen());
}

QTEST_MAIN(SecureSessionTest)
#include "tst_securesession.moc"
