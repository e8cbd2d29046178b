// Before a password goes out in clear to another machine, the user is asked.
#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "filebytes.h"
#include "scriptedpop3server.h"
#include "session/cleartextconsent.h"
#include "app/windowsession.h"
#include "session/trustedcertificates.h"
#include "sessionfixture.h"

#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTest>

namespace {

// The title the first box must carry; the leading blank is part of the compared text, so the
// comparison is exact.
const QString WarningTitle = QStringLiteral(" Attenzione");

// An address of this machine that is not loopback: connections to it are
// local, but the program cannot tell them from another machine's.
QHostAddress OwnNetworkAddress()
{
    // The first IPv4 address that is not loopback wins. The result depends on the order in which
    // the platform lists its addresses.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    // An empty address means the machine has only loopback; userDecides skips on it rather than
    // fail.
    return {};
}

// The server's opening steps, up to its reply to CAPA. Both sessions in userDecides begin with
// them.
const QStringList Greeting = {"S: +OK pronto", "C: CAPA", "S: +OK", "S: USER", "S: ."};
// The exchange that can only follow once the user has agreed to send the password in clear.
const QStringList LoginAndList = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK", "S: ."};

} // namespace

class ClearTextPasswordTest : public QObject {
    Q_OBJECT
private slots:
    void localServersAreNeverAskedAbout_data();
    void localServersAreNeverAskedAbout();
    void userDecides_data();
    void userDecides();
};

void ClearTextPasswordTest::localServersAreNeverAskedAbout_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("local");
    // A host in a different case and with blanks around it still counts as localhost.
    QTest::newRow("localhost") << "localhost" << "127.0.0.1" << true;
    QTest::newRow("localhost in capitals, with blanks") << " LocalHost " << "127.0.0.1" << true;
    QTest::newRow("elsewhere in 127/8") << "127.4.5.6" << "127.4.5.6" << true;
    QTest::newRow("IPv6 loopback") << "::1" << "::1" << true;
    // The peer address settles these rows: an arbitrary name is local when it reached loopback and
    // not local when it reached the network.
    QTest::newRow("a name that reached loopback") << "posta.locale" << "127.0.0.1" << true;
    QTest::newRow("a name that reached the network") << "pop.example.org" << "192.0.2.7" << false;
    QTest::newRow("an address on the network") << "192.0.2.7" << "192.0.2.7" << false;
    // A name that only begins with "localhost" and reached a network address is not local.
    QTest::newRow("a name merely starting with localhost") << "localhost.example.org" << "192.0.2.7" << false;
}

void ClearTextPasswordTest::localServersAreNeverAskedAbout()
{
    QFETCH(QString, host);
    QFETCH(QString, peer);
    QFETCH(bool, local);
    // IsLocalServer gets both the host as typed and the address actually reached, so each can turn
    // the answer to local.
    QCOMPARE(IsLocalServer(host, QHostAddress(peer)), local);
}

void ClearTextPasswordTest::userDecides_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("remember");
    QTest::newRow("no") << false << false;
    QTest::newRow("yes, this time") << true << false;
    QTest::newRow("yes, and do not ask again") << true << true;
}

void ClearTextPasswordTest::userDecides()
{
    QFETCH(bool, send);
    QFETCH(bool, remember);
    const QHostAddress address = OwnNetworkAddress();
    if (address.isNull())
        QSKIP("this machine has no network address besides loopback");
    // After a no, the login exchange is replaced by the E step, so the password never appears in
    // the script.
    const QStringList session = Greeting + (send ? LoginAndList : QStringList{"E"});
    // Two checks run, so the script holds the session twice, with E and A between them.
    ScriptedPop3Server server(session + QStringList{"E", "A"} + session);
    QVERIFY(server.listenOn(QHostAddress::AnyIPv4));
    SessionFixture fixture(server.port());
    fixture.window.accountDialog()->boxes().MailHost->setText(address.toString());
    // Answers are queued in the order the boxes appear: first the clear-text warning, then, only
    // after a yes, whether to remember it.
    fixture.modals.pressInBox(send ? QMessageBox::Yes : QMessageBox::No);
    if (send)
        fixture.modals.pressInBox(remember ? QMessageBox::Yes : QMessageBox::No);

    fixture.check();

    const QList<ModalScript::SeenBox> asked = fixture.modals.boxes();
    // A no ends the questions at one box; a yes brings the second box.
    QCOMPARE(asked.size(), send ? 2 : 1);
    QCOMPARE(asked.first().title, WarningTitle);
    QVERIFY2(asked.first().text.contains(QStringLiteral("%1 (porta %2)").arg(address.toString()).arg(server.port())),
             qPrintable(asked.first().text));
    QVERIFY(asked.first().text.contains(QStringLiteral("in chiaro")));
    QVERIFY(asked.first().text.contains(QStringLiteral("995")));
    // Look is shown again after a no because the check stopped; after a yes it stays hidden while
    // the session is open.
    QCOMPARE(fixture.window.Look->isVisible(), !send);
    QCOMPARE(server.received().contains(QStringLiteral("USER utente")), send);

    // A second check asks again unless the yes was remembered.
    fixture.window.session()->End();
    // The second check answers the warning the same way. If asked, it declines to remember, so the
    // trust file can only come from the first answer.
    fixture.modals.pressInBox(send ? QMessageBox::Yes : QMessageBox::No);
    if (send)
        fixture.modals.pressInBox(QMessageBox::No);
    fixture.check();

    // A remembered yes adds no boxes. Otherwise the second check asks as the first did: 2 more
    // boxes after a yes, 1 after a no.
    QCOMPARE(fixture.modals.boxes().size(), asked.size() + (remember ? 0 : send ? 2 : 1));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    const QString trustFile = fixture.folder.filePath(TrustedCertificates::FileName);
    // The trust file is written only when the user said yes and asked not to be asked again.
    QCOMPARE(QFile::exists(trustFile), remember);
}

QTEST_MAIN(ClearTextPasswordTest)
#include "tst_cleartextpassword.moc"
