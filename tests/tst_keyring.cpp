// Passwords in the desktop's keyring, against a private unlocked gnome-keyring
// on a private session bus (tests/support/with-keyring.sh).
#include "accounts/accountfile.h"
#include "accounts/faccount.h"
#include "signin/keyring.h"
#include "signin/oauthsecrets.h"
#include "accounts/passwordplace.h"
#include "filebytes.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAction>
#include <QMenu>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {
// The server's script: greeting, CAPA refused, USER and PASS, then an empty LIST. A run ends
// cleanly only if the client sends PASS segreto, so the password must have been fetched from
// wherever it is kept.
const QStringList LogIn = {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK",
                           "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK", "S: ."};

// What the keyring holds under key, asked through libsecret's own tool, as
// another program would (QtKeychain names the service "server" and the key "user").
QString LookedUp(const QString &key)
{
    // The lookup runs synchronously. Its standard output is returned exactly as printed and
    // compared whole with the stored password; it is empty when nothing is stored or the tool
    // fails.
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("server"), Keyring::Service, QStringLiteral("user"), key});
    lookup.waitForFinished();
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

QByteArray AccountFile(quint16 port, const QByteArray &password, const QByteArray &settings = {})
{
    return "utente\r\n" + password + "\r\n127.0.0.1\r\n" + QByteArray::number(port) + "\r\n" + settings;
}
} // namespace

class KeyringTest : public QObject {
    Q_OBJECT
private slots:
    void storesReadsAndRemoves();
    void passwordMovesIntoTheKeyringAndBack();
    void setupSavesTheNewPasswordInTheKeyring();
    void eachAccountFileHasItsOwnPassword();
    void selectedAccountBringsItsPassword();
    void newAccountOverAKeyringAccountTakesItsSecrets();
    void oauthAccountLoadsWithoutAskingTheKeyring();
};

void KeyringTest::storesReadsAndRemoves()
{
    const QString key = Keyring::KeyFor(QStringLiteral("/tmp/../tmp/prova.tlbx"));
    // The key is the normalised path, so two spellings of one file share a single keyring entry.
    QCOMPARE(key, QStringLiteral("/tmp/prova.tlbx"));
    // Any character, even those an account file could not keep.
    const QString password = QStringLiteral("pässwörd € \"x\"\r\n");

    QCOMPARE(Keyring::Write(key, password).status, Keyring::Status::Done);
    const Keyring::Answer read = Keyring::Read(key);
    QCOMPARE(read.status, Keyring::Status::Done);
    QCOMPARE(read.password, password);
    // The secret must read back the same through Keyring and through secret-tool, line ends and
    // all.
    QCOMPARE(LookedUp(key), password);

    // Writing again under the same key replaces the old secret.
    QCOMPARE(Keyring::Write(key, QStringLiteral("altra")).status, Keyring::Status::Done);
    QCOMPARE(Keyring::Read(key).password, QStringLiteral("altra"));

    QCOMPARE(Keyring::Remove(key).status, Keyring::Status::Done);
    QCOMPARE(Keyring::Read(key).status, Keyring::Status::NotFound);
    // Nothing left to remove is no failure.
    QCOMPARE(Keyring::Remove(key).status, Keyring::Status::Done);
    QCOMPARE(LookedUp(key), QString());
}

void KeyringTest::passwordMovesIntoTheKeyringAndBack()
{
    ScriptedPop3Server server(LogIn);
    SessionFixture fixture(server.port());
    const QString path = fixture.folder.filePath(QStringLiteral("account.cfg"));
    const QString key = Keyring::KeyFor(path);
    // The checkable action tracks where the current account keeps its password.
    QAction *inKeyring = fixture.window.MPortachiavi;
    QVERIFY(!inKeyring->isChecked());

    inKeyring->trigger();
    // The four lines stay, the password's empty; the line after them says where it went.
    QCOMPARE(ReadBytes(path), AccountFile(server.port(), "", "segreto=portachiavi\r\n"));
    // Only the keyring now holds the password, under the account file's key.
    QCOMPARE(LookedUp(key), QStringLiteral("segreto"));
    QVERIFY(inKeyring->isChecked());

    {
        // The next start reads the password from the keyring, and the check sends it.
        FMain restarted;
        // This second window reads the same folder, so its password box can only have been filled
        // from the keyring.
        restarted.Load(fixture.folder.path());
        QCOMPARE(restarted.accountDialog()->boxes().Password->text(), QStringLiteral("segreto"));
        QTest::mouseClick(restarted.Look, Qt::LeftButton);
        QTRY_VERIFY(server.scriptDone());
        // scriptDone and an empty error list together prove the full login was sent as scripted.
        QCOMPARE(server.errors(), QStringList());
    }

    // The second toggle writes the password back to the file's second line in scrambled form,
    // drops the settings line and removes the keyring entry.
    inKeyring->trigger();
    QCOMPARE(ReadBytes(path), AccountFile(server.port(), "tgjvjzv"));
    QCOMPARE(Keyring::Read(key).status, Keyring::Status::NotFound);
    QVERIFY(!inKeyring->isChecked());
    // Neither toggle may show a message box.
    QCOMPARE(fixture.modals.boxTexts(), QStringList());
}

void KeyringTest::setupSavesTheNewPasswordInTheKeyring()
{
    SessionFixture fixture(110);
    const QString path = fixture.folder.filePath(QStringLiteral("account.cfg"));
    fixture.window.MPortachiavi->trigger();
    QCOMPARE(LookedUp(Keyring::KeyFor(path)), QStringLiteral("segreto"));

    // The handler is queued before the trigger because the modal setup dialog runs inside the
    // trigger call.
    fixture.modals.onDialog([](QDialog *setup) {
        setup->findChild<QLineEdit *>(QStringLiteral("Password"))->setText(QStringLiteral("nuova"));
        setup->findChild<QPushButton *>(QStringLiteral("Ok"))->click();
    });
    fixture.window.MSetup->trigger();

    QVERIFY(fixture.modals.finished());
    QCOMPARE(LookedUp(Keyring::KeyFor(path)), QStringLiteral("nuova"));
    // The file keeps an empty password line and the keyring marker; only the keyring value
    // changes.
    QCOMPARE(ReadBytes(path), AccountFile(110, "", "segreto=portachiavi\r\n"));
    // The entry is removed so later tests and runs do not see it; the result is not checked.
    Keyring::Remove(Keyring::KeyFor(path));
}

void KeyringTest::eachAccountFileHasItsOwnPassword()
{
    QTemporaryDir folder;
    SessionFixture fixture(110);
    // One settings object serves both saves, and SaveAccount sets its secretPlace each time.
    AccountSettings settings;
    for (const QString name : {"casa", "lavoro"}) {
        const QString path = folder.filePath(name + QStringLiteral(".tlbx"));
        const AccountBoxes boxes = fixture.window.accountDialog()->boxes();
        boxes.Password->setText(name + QStringLiteral("-pw"));
        QVERIFY(SaveAccount(nullptr, path, boxes, settings, SecretPlace::Keyring));
        QCOMPARE(settings.secretPlace, SecretPlace::Keyring);
    }
    for (const QString name : {"casa", "lavoro"}) {
        const QString path = folder.filePath(name + QStringLiteral(".tlbx"));
        const AccountBoxes boxes = fixture.window.accountDialog()->boxes();
        AccountSettings read;
        QVERIFY(ReadAccount(path, path, boxes, read));
        QCOMPARE(read.secretPlace, SecretPlace::Keyring);
        // Each file gets back its own password, which shows that the keys are per path rather than
        // shared.
        QCOMPARE(boxes.Password->text(), name + QStringLiteral("-pw"));
        Keyring::Remove(Keyring::KeyFor(path));
    }
}

void KeyringTest::selectedAccountBringsItsPassword()
{
    SessionFixture fixture(110);
    const QString path = fixture.folder.filePath(QStringLiteral("casa.tlbx"));
    QVERIFY(WriteBytes(path, AccountFile(110, "", "segreto=portachiavi\r\n")));
    QCOMPARE(Keyring::Write(Keyring::KeyFor(path), QStringLiteral("casa-pw")).status, Keyring::Status::Done);
    // The chooser opens on the process's folder.
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.folder.path()));
    // If the chooser is still open after OK, it is cancelled so the modal cannot hold the test
    // forever.
    fixture.modals.onDialog([](QDialog *chooser) {
        chooser->findChild<QLineEdit *>(QStringLiteral("NomeFile"))->setText(QStringLiteral("casa.tlbx"));
        chooser->findChild<QPushButton *>(QStringLiteral("Ok"))->click();
        if (chooser->isVisible())
            chooser->findChild<QPushButton *>(QStringLiteral("Annulla"))->click();
    });

    fixture.window.Mselect->trigger();
    // The working folder is restored before any check can leave the test early.
    QDir::setCurrent(startFolder);

    QVERIFY(fixture.modals.finished());
    QCOMPARE(fixture.window.accountDialog()->boxes().Password->text(), QStringLiteral("casa-pw"));
    // The action's check mark is refreshed when the account menu is about to show, so that signal
    // is emitted by hand.
    emit fixture.window.MAccount->aboutToShow();
    QVERIFY(fixture.window.MPortachiavi->isChecked());

    // Back into the selected account's own file; the default account is left as it was.
    fixture.window.MPortachiavi->trigger();
    // The password goes back in its scrambled form, written as Latin-1, into casa.tlbx only.
    QCOMPARE(ReadBytes(path), AccountFile(110, ScramblePassword(QStringLiteral("casa-pw")).toLatin1()));
    QCOMPARE(ReadBytes(fixture.folder.filePath(QStringLiteral("account.cfg"))), AccountFile(110, "tgjvjzv"));
    QCOMPARE(Keyring::Read(Keyring::KeyFor(path)).status, Keyring::Status::NotFound);
    QCOMPARE(fixture.modals.unexpected(), QStringList());
}

void KeyringTest::newAccountOverAKeyringAccountTakesItsSecrets()
{
    SessionFixture fixture(110);
    const QString path = fixture.folder.filePath(QStringLiteral("casa.tlbx"));
    QVERIFY(WriteBytes(path, AccountFile(110, "", "segreto=portachiavi\r\n")));
    const QString key = Keyring::KeyFor(path);
    QCOMPARE(Keyring::Write(key, QStringLiteral("vecchia")).status, Keyring::Status::Done);
    QCOMPARE(Keyring::Write(RefreshTokenKey(path), QStringLiteral("rinnovo")).status, Keyring::Status::Done);
    // The handler fills the five named boxes and presses OK; the Yes answer queued next confirms
    // overwriting casa.tlbx.
    fixture.modals.onDialog([](QDialog *dialog) {
        const QStringList texts = {"casa", "nuovo", "nuova", "pop.example.org", "995"};
        const QStringList names = {"Mnemonic", "Login", "Password", "MailHost", "HostPort"};
        for (qsizetype i = 0; i < names.size(); ++i)
            dialog->findChild<QLineEdit *>(names.at(i))->setText(texts.at(i));
        dialog->findChild<QPushButton *>(QStringLiteral("Ok"))->click();
    });
    fixture.modals.pressInBox(QMessageBox::Yes); // overwrite

    fixture.window.MNew->trigger();

    QVERIFY(fixture.modals.finished());
    // The new file has no settings line, and the new password is stored scrambled in it.
    QCOMPARE(ReadBytes(path), QByteArray("nuovo\r\nowrzf\r\npop.example.org\r\n995\r\n"));
    QCOMPARE(Keyring::Read(key).status, Keyring::Status::NotFound);
    // Overwriting removes both the old password and the refresh token from the keyring.
    QCOMPARE(Keyring::Read(RefreshTokenKey(path)).status, Keyring::Status::NotFound);
}

void KeyringTest::oauthAccountLoadsWithoutAskingTheKeyring()
{
    SessionFixture fixture(110);
    const QString path = fixture.folder.filePath(QStringLiteral("casa.tlbx"));
    // The oauth2 line marks the account as OAuth, while the keyring still holds a password under
    // its key.
    QVERIFY(WriteBytes(path, AccountFile(110, "", "segreto=portachiavi\r\noauth2=google\r\n")));
    QCOMPARE(Keyring::Write(Keyring::KeyFor(path), QStringLiteral("mai-letta")).status, Keyring::Status::Done);
    const AccountBoxes boxes = fixture.window.accountDialog()->boxes();
    // The box is cleared first, so an empty box afterwards shows that nothing was put into it.
    boxes.Password->clear();
    AccountSettings settings;

    QVERIFY(ReadAccount(path, path, boxes, settings));

    QVERIFY(settings.oauth);
    // The keyring password is not loaded into the box for an OAuth account.
    QCOMPARE(boxes.Password->text(), QString());
    Keyring::Remove(Keyring::KeyFor(path));
}

QTEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
