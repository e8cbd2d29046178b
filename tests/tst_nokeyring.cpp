// Without a keyring (the session bus is out of reach) the user is told, and
// chooses where the password goes instead; nothing falls back silently.
#include "accounts/faccount.h"
#include "signin/keyring.h"
#include "signin/keyringreason.h"
#include "filebytes.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Server script shared by two tests. "S:" lines are what the server sends and "C:" lines what it
// expects. After the refused CAPA the client signs in with USER.
const QStringList Greeting = {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK"};
// Title the warning box must carry. It is compared exactly, leading space included.
const QString KeyringTitle = QStringLiteral(" Portachiavi");

QByteArray AccountFile(quint16 port, const QByteArray &password, const QByteArray &settings = {})
{
    return "utente\r\n" + password + "\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n" + settings;
}

// Types the password in the box that asks for it, or cancels it.
std::function<void(QDialog *)> Answer(const std::optional<QString> &password, QString *label = nullptr)
{
    // The lambda captures the optional password and the label pointer by value, so it stays usable
    // after Answer returns. A failing QVERIFY or QCOMPARE in it records the failure and returns
    // only from the lambda.
    return [password, label](QDialog *dialog) {
        auto *asking = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(asking);
        QCOMPARE(asking->textEchoMode(), QLineEdit::Password);
        if (label)
            *label = asking->labelText();
        // An empty optional plays a cancel: the box is rejected and no text is set.
        if (!password) {
            asking->reject();
            return;
        }
        asking->setTextValue(*password);
        asking->accept();
    };
}
} // namespace

class NoKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void keyringCallsFailPromptly();
    void reasonsInItalian_data();
    void reasonsInItalian();
    void userChoosesInsteadOfTheKeyring_data();
    void userChoosesInsteadOfTheKeyring();
    void passwordAskedAtEachCheck();
    void keyringAccountWithoutKeyringAsks();
};

// With no keyring reachable, Write and Read must both report Unavailable and finish within ten
// seconds in total, so a missing service does not stall the user.
void NoKeyringTest::keyringCallsFailPromptly()
{
    QElapsedTimer clock;
    clock.start();
    const Keyring::Answer written = Keyring::Write(QStringLiteral("/tmp/x.tlbx"), QStringLiteral("pw"));
    QCOMPARE(written.status, Keyring::Status::Unavailable);
    // The reason in Italian first, the library's words below it.
    QVERIFY2(written.error.startsWith("nessun servizio portachiavi disponibile\n"), qPrintable(written.error));
    // section(u'\n', 1) takes everything after the first newline, which must hold the library's
    // own message.
    QVERIFY(written.error.section(u'\n', 1).size() > 0);
    QCOMPARE(Keyring::Read(QStringLiteral("/tmp/x.tlbx")).status, Keyring::Status::Unavailable);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void NoKeyringTest::reasonsInItalian_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("shown");
    // Each row pairs a QKeychain error code and the library's words with the text shown: an
    // Italian reason, a newline, then the words unchanged. OtherError is sorted by its words: the
    // bus and secret-service messages read as no service, anything else as a general keyring
    // error.
    QTest::newRow("no backend") << int(QKeychain::NoBackendAvailable) << "No keychain service available"
                                << "nessun servizio portachiavi disponibile\nNo keychain service available";
    QTest::newRow("no secret service on the bus")
        << int(QKeychain::OtherError)
        << "The name org.freedesktop.secrets was not provided by any .service files"
        << "nessun servizio portachiavi disponibile\n"
           "The name org.freedesktop.secrets was not provided by any .service files";
    QTest::newRow("no session bus") << int(QKeychain::OtherError) << "Could not connect: No such file or directory"
                                    << "nessun servizio portachiavi disponibile\nCould not connect: No such file or directory";
    QTest::newRow("locked") << int(QKeychain::AccessDenied) << "Collection is locked"
                            << QString::fromUtf8("il portachiavi è bloccato\nCollection is locked");
    QTest::newRow("refused") << int(QKeychain::AccessDeniedByUser) << "Prompt dismissed"
                             << QString::fromUtf8("l'accesso al portachiavi è stato rifiutato\nPrompt dismissed");
    QTest::newRow("anything else") << int(QKeychain::OtherError) << "Unknown error"
                                   << "errore del portachiavi\nUnknown error";
}

void NoKeyringTest::reasonsInItalian()
{
    QFETCH(int, error);
    QFETCH(QString, words);
    // QTEST compares the result with the "shown" column of the current row.
    QTEST(KeyringReason(QKeychain::Error(error), words), "shown");
}

void NoKeyringTest::userChoosesInsteadOfTheKeyring_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("choice");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("settings");
    // Yes means asking at each check: the file loses its password and gains the "segreto=chiedi"
    // line. No and Cancel both leave the file as it was, with the password still in it.
    QTest::newRow("ask at each check") << QMessageBox::Yes << QByteArray() << QByteArray("segreto=chiedi\r\n");
    QTest::newRow("keep it in the file") << QMessageBox::No << QByteArray("tgjvjzv") << QByteArray();
    QTest::newRow("cancel") << QMessageBox::Cancel << QByteArray("tgjvjzv") << QByteArray();
}

void NoKeyringTest::userChoosesInsteadOfTheKeyring()
{
    QFETCH(QMessageBox::StandardButton, choice);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, settings);
    SessionFixture fixture(110);
    const QString path = fixture.folder.filePath(QStringLiteral("account.cfg"));
    // The answer is queued before the action, since the modal box opens inside trigger().
    fixture.modals.pressInBox(choice);

    fixture.window.MPortachiavi->trigger();

    QCOMPARE(fixture.modals.boxes().size(), 1);
    const ModalScript::SeenBox told = fixture.modals.boxes().first();
    QCOMPARE(told.title, KeyringTitle);
    QCOMPARE(told.icon, QMessageBox::Warning);
    QVERIFY2(told.text.contains(QStringLiteral("portachiavi non è disponibile")), qPrintable(told.text));
    QCOMPARE(ReadBytes(path), AccountFile(110, password, settings));
    // Whatever the choice, the keyring action ends unchecked.
    QVERIFY(!fixture.window.MPortachiavi->isChecked());
    QCOMPARE(fixture.modals.unexpected(), QStringList());
}

void NoKeyringTest::passwordAskedAtEachCheck()
{
    // Two sessions in one script. The first signs in with "prima", lists and quits. The second
    // greets again and refuses "seconda".
    ScriptedPop3Server server(Greeting + QStringList{"C: PASS prima", "S: +OK", "C: LIST", "S: +OK", "S: .", "C: QUIT",
                                                     "S: +OK", "X", "A"} + Greeting
                              + QStringList{"C: PASS seconda", "S: -ERR no", "C: QUIT"});
    SessionFixture fixture(server.port());
    const QString path = fixture.folder.filePath(QStringLiteral("account.cfg"));
    // An empty stored password plus "segreto=chiedi" makes an account that asks at each check.
    WriteBytes(path, AccountFile(server.port(), "", "segreto=chiedi\r\n"));
    QCOMPARE(fixture.window.accountDialog()->LoadDefaultAccount(), FAccount::LoadResult::Read);

    // Cancelled: the check does not start.
    QString label;
    fixture.modals.onDialog(Answer(std::nullopt, &label));
    fixture.check();
    // The prompt must name the user it asks for.
    QVERIFY2(label.contains(QStringLiteral("utente")), qPrintable(label));
    QVERIFY(fixture.window.Look->isVisible());
    // Cancelling the prompt means the server receives no command at all.
    QVERIFY(server.received().isEmpty());

    fixture.modals.onDialog(Answer(QStringLiteral("prima")));
    fixture.check();
    QTRY_VERIFY(server.received().contains(QStringLiteral("LIST")));
    // Quit ends the first session. The test waits for Look to be visible again before starting the
    // next check.
    QTest::mouseClick(fixture.window.Quit, Qt::LeftButton);
    QTRY_VERIFY(fixture.window.Look->isVisible());

    // Asked again, whatever the last check was given.
    fixture.modals.onDialog(Answer(QStringLiteral("seconda"))).pressInBox(QMessageBox::Ok);
    fixture.check();
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    // The password typed went nowhere but the wire.
    QCOMPARE(ReadBytes(path), AccountFile(server.port(), "", "segreto=chiedi\r\n"));
}

void NoKeyringTest::keyringAccountWithoutKeyringAsks()
{
    ScriptedPop3Server server(Greeting + QStringList{"C: PASS scritta", "S: +OK", "C: LIST", "S: +OK", "S: ."});
    SessionFixture fixture(server.port());
    const QString path = fixture.folder.filePath(QStringLiteral("account.cfg"));
    // "segreto=portachiavi" is an account whose password is kept in the keyring. With none
    // reachable, the check must ask instead and send the typed password as PASS.
    WriteBytes(path, AccountFile(server.port(), "", "segreto=portachiavi\r\n"));
    QCOMPARE(fixture.window.accountDialog()->LoadDefaultAccount(), FAccount::LoadResult::Read);
    // The password box stays empty, since nothing could be read from the keyring.
    QCOMPARE(fixture.window.accountDialog()->boxes().Password->text(), QString());

    QString label;
    fixture.modals.onDialog(Answer(QStringLiteral("scritta"), &label));
    fixture.check();

    // The prompt must mention the keyring, so the user sees why they are being asked.
    QVERIFY2(label.contains(QStringLiteral("portachiavi")), qPrintable(label));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

QTEST_MAIN(NoKeyringTest)
#include "tst_nokeyring.moc"
