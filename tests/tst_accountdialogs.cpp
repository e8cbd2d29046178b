/*
 * Exercises the two account dialogs through Qt Test. FAccount edits the default account file
 * account.cfg and resets a caller's info label, and FNew saves a new account under a typed name
 * with .tlbx appended. init gives each test row a fresh temporary folder as the module's program
 * path. Each test then builds a dialog, drives its boxes and buttons, and checks the saved bytes,
 * the folder listing, the focus and the label. Message boxes and modal dialogs raised during a
 * click are answered by a ModalScript prepared beforehand, whose recorded texts, titles and icons
 * are compared afterwards.
 */
#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "app/modulestate.h"
#include "app/texthelpers.h"

#include "filebytes.h"
#include "modalscript.h"
#include "plantedlink.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Object names of the FAccount text boxes in tab order; Fill and Texts pair them by position with
// lists of texts.
const QStringList AccountBoxNames = {"Login", "Password", "MailHost", "HostPort"};
// FNew has the same boxes with Mnemonic, the box holding the file name, placed first.
const QStringList NewBoxNames = {"Mnemonic", "Login", "Password", "MailHost", "HostPort"};
// Message texts are compared exactly, so any change to the dialogs' wording must be copied here.
const QString WriteError = QStringLiteral("Errore di scrittura dell'account...");
const QString ReadError = QStringLiteral("Errore di lettura dell'account...");
const QString NameError = QStringLiteral("Errore, il nome del file contiene caratteri non ammessi...");
const QString OverwriteQuestion = QString::fromUtf8("Il file indicato esiste già. Desideri sovrascriverlo?");

// findChild searches all descendants and returns the first QLineEdit with that object name.
QLineEdit *Box(QWidget &dialog, const QString &name)
{
    return dialog.findChild<QLineEdit *>(name);
}

QPushButton *Button(QWidget &dialog, const QString &name)
{
    return dialog.findChild<QPushButton *>(name);
}

// Pairs names and texts by index, so texts needs at least as many entries as names.
void Fill(QWidget &dialog, const QStringList &names, const QStringList &texts)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        Box(dialog, names.at(i))->setText(texts.at(i));
}

// Returns the box texts in the order of names, ready to compare against a literal list.
QStringList Texts(QWidget &dialog, const QStringList &names)
{
    QStringList texts;
    for (const QString &name : names)
        texts << Box(dialog, name)->text();
    return texts;
}

// Setup on a dialog whose boxes hold l0, w0, h0 and p0, after the steps the
// script already has: the texts the dialog shows, then Annulla.
QStringList RunSetupAndCancel(FAccount &dialog, ModalScript &script)
{
    // The l0..p0 marker values show which boxes the setup command replaced: a failed read must
    // leave all four, and a missing file clears only login and password.
    Fill(dialog, AccountBoxNames, {"l0", "w0", "h0", "p0"});
    QStringList shown;
    // Captures the boxes while the modal is still open, before Annulla closes it, into the local
    // list by reference.
    script.onDialog([&shown](QDialog *modal) {
        shown = Texts(*modal, AccountBoxNames);
        Button(*modal, "Annulla")->click();
    });
    // shown is read right after this call, so the modal must have run and closed by the time the
    // call returns.
    dialog.RunSetupCommand();
    return shown;
}

// An empty box counts as fully selected. Otherwise the selection must start at 0 and cover the
// text; for "some text" that means start 0 and length 9.
bool WholeTextSelected(QLineEdit *box)
{
    return box->text().isEmpty()
           || (box->selectionStart() == 0 && box->selectionLength() == box->text().size());
}

QString FocusName(QWidget &dialog)
{
    // Yields an empty name when nothing has focus, so a comparison fails instead of dereferencing
    // null.
    return dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
}
}

class AccountDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and every data row, so each row replaces the
    // temporary folder and resets the label.
    void init();

    void tabOrder_data();
    void tabOrder();
    void securityChoiceIsSaved_data();
    void securityChoiceIsSaved();
    void focusSelectsWholeText_data();
    void focusSelectsWholeText();
    void escPressesAnnulla_data();
    void escPressesAnnulla();
    void enterPressesNothing_data();
    void enterPressesNothing();

    void accountRefusesBlankBox_data();
    void accountRefusesBlankBox();
    void accountOkSavesAsTyped();
    void accountWithoutAPasswordToKeep_data();
    void accountWithoutAPasswordToKeep();
    void accountSaveFailureKeepsDialogOpen_data();
    void accountSaveFailureKeepsDialogOpen();
    void accountAnnullaKeepsEdits();
    void accountCloseBoxOnlyHides();
    void setupCommand_data();
    void setupCommand();
    void setupRefusesALink_data();
    void setupRefusesALink();
    void okNeverWritesThroughALink_data();
    void okNeverWritesThroughALink();

    void newRefusesBlankBox_data();
    void newRefusesBlankBox();
    void newOkSavesUnderTypedName_data();
    void newOkSavesUnderTypedName();
    void newRefusesNameLeadingOutOfTheFolder_data();
    void newRefusesNameLeadingOutOfTheFolder();
    void newAsksBeforeOverwriting_data();
    void newAsksBeforeOverwriting();
    void newSaveFailureKeepsDialogOpen_data();
    void newSaveFailureKeepsDialogOpen();
    void newCommandEmptiesTheBoxes();

private:
    // "FAccount" builds an FAccount bound to the info label; any other kind builds an FNew.
    std::unique_ptr<AccountDialog> makeDialog(const QString &kind);
    // Focus, tab and key tests need an active window, so callers verify that activation succeeded
    // within the wait timeout.
    bool showActive(QWidget &dialog);
    QString pathOf(const QString &name) const { return folder->filePath(name); }
    // Each file gets the marker "old\r\n", which later checks use to prove the file was not
    // rewritten.
    void createOldFiles(const QStringList &names);

    // Held by pointer so init can replace it; the previous QTemporaryDir removes its folder when
    // destroyed.
    std::unique_ptr<QTemporaryDir> folder;
    // Given to FAccount, which sets it to DefaultAccountInfo on OK or Annulla; "other" makes such
    // a change visible.
    QLabel info;
};

void AccountDialogsTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // AppPath serves as a path prefix: some tests append a subfolder to it directly.
    Module().AppPath = EnsureBackslash(folder->path());
    info.setText(QStringLiteral("other"));
}

std::unique_ptr<AccountDialog> AccountDialogsTest::makeDialog(const QString &kind)
{
    if (kind == QLatin1String("FAccount"))
        return std::make_unique<FAccount>(&info);
    return std::make_unique<FNew>();
}

bool AccountDialogsTest::showActive(QWidget &dialog)
{
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog);
}

void AccountDialogsTest::createOldFiles(const QStringList &names)
{
    for (const QString &name : names)
        QVERIFY(WriteBytes(pathOf(name), "old\r\n"));
}

void AccountDialogsTest::tabOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("order");
    // The list ends with the first box again, which checks that Tab wraps around from Annulla.
    QTest::newRow("FAccount") << "FAccount"
                              << QStringList{"Login", "Password", "MailHost", "HostPort", "Sicurezza", "Ok", "Annulla",
                                             "Login"};
    QTest::newRow("FNew") << "FNew"
                          << QStringList{"Mnemonic", "Login", "Password", "MailHost", "HostPort", "Sicurezza",
                                         "Ok", "Annulla", "Mnemonic"};
}

void AccountDialogsTest::tabOrder()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, order);
    auto dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    // Starts from the focus the dialog gave on showing, then presses Tab until the list is as long
    // as order; for FAccount that is seven presses.
    QStringList visited{FocusName(*dialog)};
    while (visited.size() < order.size()) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        visited << FocusName(*dialog);
    }
    QCOMPARE(visited, order);
}

void AccountDialogsTest::securityChoiceIsSaved_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("line");
    // Each row maps a combo box text to the line expected after the four account lines.
    QTest::newRow("FAccount, TLS from the start") << "FAccount" << "account.cfg" << "TLS dall'inizio"
                                                  << QByteArray("sicurezza=tls\r\n");
    QTest::newRow("FNew, STARTTLS required") << "FNew" << "nuovo.tlbx" << "STARTTLS obbligatorio"
                                             << QByteArray("sicurezza=starttls\r\n");
    QTest::newRow("FNew, none") << "FNew" << "nuovo.tlbx" << "Nessuna" << QByteArray("sicurezza=nessuna\r\n");
    // Automatica writes no line: the file is the four lines it always was.
    QTest::newRow("FAccount, automatic") << "FAccount" << "account.cfg" << "Automatica" << QByteArray();
}

void AccountDialogsTest::securityChoiceIsSaved()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, choice);
    QFETCH(QByteArray, line);
    auto dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    // Only FNew has a Mnemonic box; for FAccount findChild returns null and the step is skipped.
    if (QLineEdit *name = dialog->findChild<QLineEdit *>("Mnemonic"))
        name->setText("nuovo");
    for (const auto &[box, text] : {std::pair{"Login", "u"}, {"Password", "abc"}, {"MailHost", "h"}, {"HostPort", "993"}})
        Box(*dialog, box)->setText(QString::fromLatin1(text));
    auto *security = dialog->findChild<QComboBox *>("Sicurezza");
    QVERIFY(security);
    // setCurrentText on a non-editable combo changes nothing when no item matches, so the
    // comparison catches a renamed choice.
    security->setCurrentText(choice);
    QCOMPARE(security->currentText(), choice);

    Button(*dialog, "Ok")->click();

    // Lines are login, password in stored form (typed "abc" is expected as "bdf"), host and port,
    // each ending in CRLF, then the security line.
    QCOMPARE(ReadBytes(pathOf(file)), QByteArray("u\r\nbdf\r\nh\r\n993\r\n") + line);
}

void AccountDialogsTest::focusSelectsWholeText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("FAccount") << "FAccount" << AccountBoxNames;
    QTest::newRow("FNew") << "FNew" << NewBoxNames;
}

void AccountDialogsTest::focusSelectsWholeText()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    auto dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    for (const QString &name : boxes) {
        QLineEdit *box = Box(*dialog, name);
        box->setText(QStringLiteral("some text"));
        // Cursor at 2 with no selection, so only the focus-in can produce a full selection.
        box->setCursorPosition(2);
        // Moving focus to Ok first makes the following setFocus a real focus change for the box.
        Button(*dialog, "Ok")->setFocus();
        // A programmatic focus change: the text box itself would not select.
        box->setFocus();
        // QTRY_VERIFY spins the event loop until the focus change arrives.
        QTRY_VERIFY2(box->hasFocus(), qPrintable(name));
        QVERIFY2(WholeTextSelected(box) && box->hasSelectedText(), qPrintable(name));
    }
}

void AccountDialogsTest::escPressesAnnulla_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("infoAfter");
    // After Esc, FAccount refocuses Login and resets the label, while FNew refocuses Mnemonic and
    // leaves the label alone.
    QTest::newRow("FAccount") << "FAccount" << "Login" << DefaultAccountInfo;
    QTest::newRow("FNew") << "FNew" << "Mnemonic" << "other";
}

void AccountDialogsTest::escPressesAnnulla()
{
    QFETCH(QString, kind);
    QFETCH(QString, focusAfter);
    QFETCH(QString, infoAfter);
    auto dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    QLineEdit *password = Box(*dialog, "Password");
    password->setFocus();
    QTRY_VERIFY(password->hasFocus());
    QTest::keyClicks(password, "typed");

    QTest::keyClick(password, Qt::Key_Escape);
    // Esc hides the dialog but keeps the typed text and writes no file.
    QVERIFY(!dialog->isVisible());
    QCOMPARE(FocusName(*dialog), focusAfter);
    QCOMPARE(info.text(), infoAfter);
    QCOMPARE(password->text(), QString("typed"));
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

void AccountDialogsTest::enterPressesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("focusable");
    QTest::newRow("FAccount") << "FAccount" << AccountBoxNames + QStringList{"Ok", "Annulla"};
    QTest::newRow("FNew") << "FNew" << NewBoxNames + QStringList{"Ok", "Annulla"};
}

void AccountDialogsTest::enterPressesNothing()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, focusable);
    auto dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    // Every box is blank, so a press of OK would raise an error box.
    for (const QString &name : AccountBoxNames)
        Box(*dialog, name)->clear();
    // No answers are queued, so any message box raised by Enter would be recorded as unexpected.
    ModalScript script;
    for (const QString &name : focusable) {
        QWidget *widget = dialog->findChild<QWidget *>(name);
        widget->setFocus();
        QTRY_VERIFY2(widget->hasFocus(), qPrintable(name));
        // Return and keypad Enter are both sent, since a default button could react to either key.
        QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClick(widget, Qt::Key_Enter);
        QVERIFY2(dialog->isVisible(), qPrintable(name));
    }
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(info.text(), QString("other"));
}

void AccountDialogsTest::accountRefusesBlankBox_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Checks run login, password, host, port, and only the first blank box is reported; a box of
    // spaces counts as blank.
    QTest::newRow("all empty: login first") << QStringList{"", "", "", ""} << "Inserire il login" << "Login";
    QTest::newRow("login of spaces") << QStringList{"   ", "p", "h", "110"} << "Inserire il login" << "Login";
    QTest::newRow("password empty") << QStringList{"u", "", "h", "110"} << "Inserire la password" << "Password";
    QTest::newRow("host of spaces") << QStringList{"u", "p", "  ", "110"} << "Inserire il server pop3"
                                    << "MailHost";
    QTest::newRow("port empty") << QStringList{"u", "p", "h", ""}
                                << "Inserire la porta del server. Default=110" << "HostPort";
}

void AccountDialogsTest::accountRefusesBlankBox()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    FAccount dialog(&info);
    QVERIFY(showActive(dialog));
    Fill(dialog, AccountBoxNames, texts);
    ModalScript script;
    // One Ok answer dismisses the single error box the blank box raises.
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(script.boxTexts(), QStringList{message});
    // The expected title begins with a space, as the dialogs set it.
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(dialog.isVisible());
    // QTRY is needed because focus returns to the box only after the error box closes.
    QTRY_COMPARE(FocusName(dialog), focus);
    QTRY_VERIFY(Box(dialog, focus)->hasFocus());
    QVERIFY(WholeTextSelected(Box(dialog, focus)));
    QCOMPARE(info.text(), QString("other"));
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

void AccountDialogsTest::accountOkSavesAsTyped()
{
    FAccount dialog(&info);
    QVERIFY(showActive(dialog));
    // Login and password keep their spaces, the host is trimmed, and the port "abc" is saved as
    // typed without a numeric check.
    Fill(dialog, AccountBoxNames, {" u ", " pw ", " pop.host.it ", "abc"});
    // Focus sits on MailHost before OK so the final check shows hiding moves focus back to Login.
    Box(dialog, "MailHost")->setFocus();
    ModalScript script;

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.unexpected().isEmpty());
    QVERIFY(!dialog.isVisible());
    // Blanks around the host could not be read back: they are left out.
    QCOMPARE(ReadBytes(pathOf("account.cfg")), QByteArray(" u \r\n!rz$\r\npop.host.it\r\nabc\r\n"));
    QCOMPARE(info.text(), DefaultAccountInfo);
    QCOMPARE(FocusName(dialog), QString("Login"));
}

void AccountDialogsTest::accountWithoutAPasswordToKeep_data()
{
    QTest::addColumn<QByteArray>("settingsLines");
    QTest::newRow("asked at each check") << QByteArray("segreto=chiedi\r\n");
    QTest::newRow("signs in with OAuth2") << QByteArray("oauth2=custom\r\noauth2-autorizzazione=https://a.example/a\r\n"
                                                        "oauth2-token=https://a.example/t\r\noauth2-ambito=\r\n"
                                                        "oauth2-client=c\r\noauth2-segreto-client=\r\n"
                                                        "oauth2-rinnovo=r\r\n");
}

// OK with the password box empty saves: there is no password to ask for.
void AccountDialogsTest::accountWithoutAPasswordToKeep()
{
    QFETCH(QByteArray, settingsLines);
    // The empty second line means no password is stored for this account.
    const QByteArray saved = "u\r\n\r\nh\r\n995\r\n" + settingsLines;
    QVERIFY(WriteBytes(pathOf("account.cfg"), saved));
    FAccount dialog(&info);
    // Loading first puts the settings lines into the dialog, so OK must write them back unchanged.
    QCOMPARE(dialog.LoadDefaultAccount(), FAccount::LoadResult::Read);
    QVERIFY(showActive(dialog));
    ModalScript script;

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    // An empty password box raises no "Inserire la password" box here.
    QCOMPARE(script.boxTexts(), QStringList());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ReadBytes(pathOf("account.cfg")), saved);
}

void AccountDialogsTest::accountSaveFailureKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    const QString notStorable = QStringLiteral("Errore, l'account contiene caratteri non ammessi...");
    // The dialog writes under AppPath plus "missing/", a folder that does not exist, while the old
    // account.cfg sits in the test folder.
    QTest::newRow("program folder missing") << "missing/" << "p" << "h" << WriteError;
    // A password character the account file cannot hold gets its own message.
    QTest::newRow("password not storable") << "" << QString::fromLatin1("\xff") << "h"
                                           << "Errore, la password contiene caratteri non ammessi...";
    // Host and port come back from the file as comma-delimited fields, without the spaces around them.
    QTest::newRow("host with a comma") << "" << "p" << "pop.a.it,pop.b.it" << notStorable;
}

void AccountDialogsTest::accountSaveFailureKeepsDialogOpen()
{
    QFETCH(QString, subfolder);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(QString, message);
    // Appended to the prefix so the dialog aims at a subfolder of the test folder.
    Module().AppPath += subfolder;
    createOldFiles({"account.cfg"});
    FAccount dialog(&info);
    QVERIFY(showActive(dialog));
    Fill(dialog, AccountBoxNames, {"u", password, host, "110"});
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(script.boxTexts(), QStringList{message});
    QVERIFY(dialog.isVisible());
    QCOMPARE(info.text(), QString("other"));
    // A failed save creates nothing and leaves the old file's bytes intact.
    QCOMPARE(FolderEntries(folder->path()), QStringList{"account.cfg"});
    QCOMPARE(ReadBytes(pathOf("account.cfg")), QByteArray("old\r\n"));
}

void AccountDialogsTest::accountAnnullaKeepsEdits()
{
    FAccount dialog(&info);
    QVERIFY(showActive(dialog));
    Fill(dialog, AccountBoxNames, {"u", "p", "h", "110"});
    Box(dialog, "HostPort")->setFocus();
    QTest::keyClicks(Box(dialog, "HostPort"), "995");

    QTest::mouseClick(Button(dialog, "Annulla"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // Annulla keeps the edits in the boxes; the boxes() accessor and findChild see the same text.
    QCOMPARE(Texts(dialog, AccountBoxNames), (QStringList{"u", "p", "h", "995"}));
    QCOMPARE(dialog.boxes().HostPort->text(), QString("995"));
    // Annulla resets the label just as OK does, unlike the window close box.
    QCOMPARE(info.text(), DefaultAccountInfo);
    QCOMPARE(FocusName(dialog), QString("Login"));
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

void AccountDialogsTest::accountCloseBoxOnlyHides()
{
    FAccount dialog(&info);
    QVERIFY(showActive(dialog));
    Fill(dialog, AccountBoxNames, {"u", "p", "h", "110"});
    // close() returning true means the close was accepted; the dialog is hidden without touching
    // the label or the folder.
    QVERIFY(dialog.close());
    QVERIFY(!dialog.isVisible());
    QCOMPARE(info.text(), QString("other"));
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

void AccountDialogsTest::setupCommand_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("shown");
    // With no file, login and password are cleared while host and port keep their previous values,
    // and no message appears.
    QTest::newRow("no account.cfg") << "none" << QByteArray() << "" << QStringList{"", "", "h0", "p0"};
    // A folder named account.cfg is treated like a missing file, with no error.
    QTest::newRow("a folder named account.cfg")
        << "folder" << QByteArray() << "" << QStringList{"", "", "h0", "p0"};
    QTest::newRow("readable") << "file" << QByteArray("u\r\nbdf\r\nh\r\n995\r\n") << ""
                              << QStringList{"u", "abc", "h", "995"};
    // A file of three lines raises the read error, yet the three lines read are still shown and
    // the port keeps p0.
    QTest::newRow("three lines") << "file" << QByteArray("u\r\nbdf\r\nh\r\n")
                                 << "Errore di lettura dell'account..." << QStringList{"u", "abc", "h", "p0"};
}

void AccountDialogsTest::setupCommand()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QStringList, shown);
    if (fixture == QLatin1String("folder"))
        QVERIFY(QDir(folder->path()).mkdir("account.cfg"));
    if (fixture == QLatin1String("file"))
        QVERIFY(WriteBytes(pathOf("account.cfg"), bytes));
    FAccount dialog(&info);
    ModalScript script;
    // Ok is queued only when a message is expected; otherwise any box would be unexpected.
    if (!message.isEmpty())
        script.pressInBox(QMessageBox::Ok);

    const QStringList seenInDialog = RunSetupAndCancel(dialog, script);
    // finished checks that every queued answer was used.
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(seenInDialog, shown);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(info.text(), DefaultAccountInfo);
}

void AccountDialogsTest::setupRefusesALink_data()
{
    // Adds one row per link kind under the column fetched as link below.
    AddLinkKindRows();
}

void AccountDialogsTest::setupRefusesALink()
{
    QFETCH(PlantedLink::Kind, link);
    // The link's target holds readable account content, yet the dialog must refuse to read through
    // the link.
    const PlantedLink planted(pathOf("account.cfg"), link, "u\r\nbdf\r\nh\r\n995\r\n");
    QVERIFY(planted.untouched());
    FAccount dialog(&info);
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);

    const QStringList seenInDialog = RunSetupAndCancel(dialog, script);
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxTexts(), QStringList{ReadError});
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    // All four marker values are still shown, so nothing read through the link reached the boxes.
    QCOMPARE(seenInDialog, (QStringList{"l0", "w0", "h0", "p0"}));
    // Checked before and after, so the dialog neither read nor changed the link target.
    QVERIFY(planted.untouched());
}

void AccountDialogsTest::okNeverWritesThroughALink_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<PlantedLink::Kind>("link");
    // Three link kinds crossed with both dialogs give six rows.
    const std::pair<const char *, PlantedLink::Kind> links[] = {
        {"link to a file", PlantedLink::Kind::ToFile},
        {"dangling link", PlantedLink::Kind::Dangling},
        {"link to a folder", PlantedLink::Kind::ToFolder},
    };
    for (const char *kind : {"FAccount", "FNew"}) {
        for (const auto &[name, link] : links)
            QTest::addRow("%s, %s", kind, name) << kind << link;
    }
}

// No question about overwriting either: the link is no file to replace.
void AccountDialogsTest::okNeverWritesThroughALink()
{
    QFETCH(QString, kind);
    QFETCH(PlantedLink::Kind, link);
    // FNew with the name "acc" saves to acc.tlbx, so the link is planted where each dialog writes.
    const QString file = kind == QLatin1String("FAccount") ? "account.cfg" : "acc.tlbx";
    const PlantedLink planted(pathOf(file), link);
    QVERIFY(planted.untouched());
    std::unique_ptr<AccountDialog> dialog = makeDialog(kind);
    QVERIFY(showActive(*dialog));
    Fill(*dialog, AccountBoxNames, {"u", "p", "h", "110"});
    if (auto *named = dialog->findChild<QLineEdit *>("Mnemonic"))
        named->setText("acc");
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(*dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxTexts(), QStringList{WriteError});
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QVERIFY(dialog->isVisible());
    QVERIFY(planted.untouched());
    // The link stays the only entry, so no replacement file was created beside it.
    QCOMPARE(FolderEntries(folder->path()), QStringList{file});
    QCOMPARE(info.text(), QString("other"));
}

void AccountDialogsTest::newRefusesBlankBox_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // FNew checks the name first, then the same four boxes in the same order as FAccount.
    QTest::newRow("all empty: name first") << QStringList{"", "", "", "", ""} << "Inserire il nome del file"
                                           << "Mnemonic";
    QTest::newRow("name of spaces") << QStringList{"  ", "u", "p", "h", "110"} << "Inserire il nome del file"
                                    << "Mnemonic";
    QTest::newRow("login empty") << QStringList{"n", "", "p", "h", "110"} << "Inserire il login" << "Login";
    QTest::newRow("password of spaces") << QStringList{"n", "u", " ", "h", "110"} << "Inserire la password"
                                        << "Password";
    QTest::newRow("host empty") << QStringList{"n", "u", "p", "", "110"} << "Inserire il server pop3"
                                << "MailHost";
    QTest::newRow("port of spaces") << QStringList{"n", "u", "p", "h", "   "}
                                    << "Inserire la porta del server. Default=110" << "HostPort";
}

void AccountDialogsTest::newRefusesBlankBox()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    FNew dialog;
    QVERIFY(showActive(dialog));
    Fill(dialog, NewBoxNames, texts);
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QCOMPARE(script.boxTexts(), QStringList{message});
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QVERIFY(dialog.isVisible());
    QTRY_COMPARE(FocusName(dialog), focus);
    QTRY_VERIFY(Box(dialog, focus)->hasFocus());
    QVERIFY(WholeTextSelected(Box(dialog, focus)));
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

void AccountDialogsTest::newOkSavesUnderTypedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // The typed name is kept verbatim, spaces and dots included, and .tlbx is always appended.
    QTest::newRow("plain") << "acc" << "acc.tlbx";
    QTest::newRow("spaces kept") << " sp " << " sp .tlbx";
    QTest::newRow("own extension kept") << "acc.txt" << "acc.txt.tlbx";
    QTest::newRow("dots that lead nowhere") << ".acc." << ".acc..tlbx";
}

void AccountDialogsTest::newOkSavesUnderTypedName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QVERIFY(QDir(folder->path()).mkdir("sub"));
    FNew dialog;
    QVERIFY(showActive(dialog));
    Fill(dialog, NewBoxNames, {name, "u", "abc", "h", "110"});
    Box(dialog, "Login")->setFocus();
    ModalScript script;

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.unexpected().isEmpty());
    QVERIFY(!dialog.isVisible());
    // Same four lines as FAccount, with "abc" stored as "bdf" and no security line.
    QCOMPARE(ReadBytes(pathOf(file)), QByteArray("u\r\nbdf\r\nh\r\n110\r\n"));
    // After a save, focus returns to Mnemonic for the next use.
    QCOMPARE(FocusName(dialog), QString("Mnemonic"));
}

void AccountDialogsTest::newRefusesNameLeadingOutOfTheFolder_data()
{
    QTest::addColumn<QString>("name");
    // Each one names a file that exists, so that a question, if asked, would show.
    QTest::newRow("existing subfolder") << "sub/acc";
    QTest::newRow("parent folder") << "../acc";
    QTest::newRow("backslash") << "sub\\acc";
    QTest::newRow("absolute path") << "PROGRAM/sub/acc";
    QTest::newRow("two dots alone") << "..";
    QTest::newRow("two dots inside") << "a..b";
}

void AccountDialogsTest::newRefusesNameLeadingOutOfTheFolder()
{
    QFETCH(QString, name);
    // The program folder is a subfolder here, so that "../" stays inside the test's own folder.
    const QString program = pathOf("program");
    QVERIFY(QDir(folder->path()).mkpath("program/sub"));
    Module().AppPath = EnsureBackslash(program);
    // These files are what each refused name would reach: acc.tlbx outside the program folder,
    // sub/acc.tlbx inside it, a name containing a backslash, and the names ".." and "a..b" with
    // .tlbx appended.
    for (const QString &file : {"acc.tlbx", "program/sub/acc.tlbx", "program/sub\\acc.tlbx",
                                "program/....tlbx", "program/a..b.tlbx"})
        QVERIFY(WriteBytes(pathOf(file), "old\r\n"));
    // Listing of all three folders before OK, compared afterwards to prove nothing was added or
    // removed.
    const QStringList before = FolderEntries(folder->path()) + FolderEntries(program)
                               + FolderEntries(program + "/sub");
    FNew dialog;
    QVERIFY(showActive(dialog));
    // replace edits name in place, turning the "PROGRAM" row into an absolute path inside the
    // program folder.
    Fill(dialog, NewBoxNames, {name.replace("PROGRAM", program), "u", "abc", "h", "110"});
    Box(dialog, "Login")->setFocus();
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxTexts(), QStringList{NameError});
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(dialog.isVisible());
    QTRY_COMPARE(FocusName(dialog), QString("Mnemonic"));
    QCOMPARE(FolderEntries(folder->path()) + FolderEntries(program) + FolderEntries(program + "/sub"), before);
    QCOMPARE(ReadBytes(pathOf("acc.tlbx")), QByteArray("old\r\n"));
    QCOMPARE(ReadBytes(pathOf("program/sub/acc.tlbx")), QByteArray("old\r\n"));
}

void AccountDialogsTest::newAsksBeforeOverwriting_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("written");
    // The name is matched against existing .tlbx files before saving; No keeps the dialog open and
    // writes nothing.
    QTest::newRow("existing, No") << QStringList{"acc.tlbx"} << "acc" << true << false << "";
    QTest::newRow("existing, Yes") << QStringList{"acc.tlbx"} << "acc" << true << true << "acc.tlbx";
    // * and ? act as wildcards in the check: "al*" matches alpha.tlbx and "b?ta" matches
    // beta.tlbx, so the question appears.
    QTest::newRow("star matches") << QStringList{"alpha.tlbx"} << "al*" << true << false << "";
    QTest::newRow("question mark matches") << QStringList{"beta.tlbx"} << "b?ta" << true << false << "";
    QTest::newRow("hidden file counts") << QStringList{".hid.tlbx"} << ".hid" << true << false << "";
    // Brackets are plain characters, so "a[1]" matches a[1].tlbx but not a1.tlbx, and in the
    // latter row the file is written.
    QTest::newRow("brackets match themselves") << QStringList{"a[1].tlbx"} << "a[1]" << true << false << "";
    QTest::newRow("brackets are no character set") << QStringList{"a1.tlbx"} << "a[1]" << false << false
                                                   << "a[1].tlbx";
    // Only files with the .tlbx extension count, so acc.cfg raises no question.
    QTest::newRow("other extension is another file") << QStringList{"acc.cfg"} << "acc" << false << false
                                                     << "acc.tlbx";
}

void AccountDialogsTest::newAsksBeforeOverwriting()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(bool, asked);
    QFETCH(bool, yes);
    QFETCH(QString, written);
    createOldFiles(existing);
    FNew dialog;
    QVERIFY(showActive(dialog));
    Fill(dialog, NewBoxNames, {name, "u", "abc", "h", "110"});
    ModalScript script;
    if (asked)
        script.pressInBox(yes ? QMessageBox::Yes : QMessageBox::No);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxTexts(), asked ? QStringList{OverwriteQuestion} : QStringList());
    if (asked) {
        QCOMPARE(script.boxes().first().title, QString(" File esistente"));
        QCOMPARE(script.boxes().first().icon, QMessageBox::Information);
    }
    // The dialog stays open exactly when nothing was written.
    QCOMPARE(dialog.isVisible(), written.isEmpty());
    QTRY_COMPARE(FocusName(dialog), QString("Mnemonic"));
    QStringList expectedEntries = existing;
    if (!written.isEmpty() && !existing.contains(written))
        expectedEntries << written;
    // Sorted so the list compares equal to the folder listing.
    expectedEntries.sort();
    QCOMPARE(FolderEntries(folder->path()), expectedEntries);
    // Every existing file other than the one written must still hold its marker.
    for (const QString &file : existing) {
        if (file != written)
            QCOMPARE(ReadBytes(pathOf(file)), QByteArray("old\r\n"));
    }
    if (!written.isEmpty())
        QCOMPARE(ReadBytes(pathOf(written)), QByteArray("u\r\nbdf\r\nh\r\n110\r\n"));
}

void AccountDialogsTest::newSaveFailureKeepsDialogOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("message");
    // A slash in the name is refused before any writing; "dir" hits the folder dir.tlbx and gives
    // the write error.
    QTest::newRow("folder missing") << "nofolder/acc" << "p" << false << NameError;
    QTest::newRow("a folder of that name") << "dir" << "p" << false << WriteError;
    // A 300-character name fails on writing, not on the name check.
    QTest::newRow("name too long") << QString(300, u'n') << "p" << false << WriteError;
    // A wildcard name with no match is refused as a file name; with a match the question comes
    // first, and after Yes the name error follows.
    QTest::newRow("wildcards matching nothing") << "zz*" << "p" << false << NameError;
    QTest::newRow("wildcards, overwrite chosen") << "al*" << "p" << true << NameError;
    QTest::newRow("password not storable") << "acc" << QString::fromLatin1("\xff") << false
                                           << "Errore, la password contiene caratteri non ammessi...";
}

void AccountDialogsTest::newSaveFailureKeepsDialogOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, asked);
    QFETCH(QString, message);
    // alpha.tlbx lets "al*" match, and the folder dir.tlbx makes the "dir" row fail on writing.
    createOldFiles({"alpha.tlbx"});
    QVERIFY(QDir(folder->path()).mkdir("dir.tlbx"));
    const QStringList before = FolderEntries(folder->path());
    FNew dialog;
    QVERIFY(showActive(dialog));
    Fill(dialog, NewBoxNames, {name, "u", password, "h", "110"});
    Box(dialog, "Login")->setFocus();
    ModalScript script;
    if (asked)
        script.pressInBox(QMessageBox::Yes);
    // Yes, when queued, answers the overwrite question; this Ok then dismisses the final error
    // box.
    script.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(Button(dialog, "Ok"), Qt::LeftButton);
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    // Only the last box is compared, because the wildcard row shows the question first.
    QCOMPARE(script.boxTexts().last(), message);
    QCOMPARE(script.boxes().last().icon, QMessageBox::Critical);
    QVERIFY(dialog.isVisible());
    QTRY_COMPARE(FocusName(dialog), QString("Mnemonic"));
    QCOMPARE(FolderEntries(folder->path()), before);
    QCOMPARE(ReadBytes(pathOf("alpha.tlbx")), QByteArray("old\r\n"));
    // The folder dir.tlbx stays empty, so nothing was written inside it either.
    QVERIFY(FolderEntries(pathOf("dir.tlbx")).isEmpty());
}

void AccountDialogsTest::newCommandEmptiesTheBoxes()
{
    FNew dialog;
    // Prefilled boxes show that the new command clears them instead of keeping earlier input.
    Fill(dialog, NewBoxNames, {"n", "u", "p", "h", "995"});
    ModalScript script;
    QStringList seenInDialog;
    QString focusInDialog;
    // Records texts and focus while the modal is open, then closes it with Annulla.
    script.onDialog([&](QDialog *modal) {
        seenInDialog = Texts(*modal, NewBoxNames);
        focusInDialog = FocusName(*modal);
        Button(*modal, "Annulla")->click();
    });

    dialog.RunNewCommand();
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    // The command empties the boxes except the port, which is set to 110, and focuses Mnemonic.
    QCOMPARE(seenInDialog, (QStringList{"", "", "", "", "110"}));
    QCOMPARE(focusInDialog, QString("Mnemonic"));
    // After Annulla the dialog is hidden and the folder stays empty.
    QVERIFY(!dialog.isVisible());
    QVERIFY(FolderEntries(folder->path()).isEmpty());
}

// QTEST_MAIN creates the application object that the widget tests need and runs every slot above.
QTEST_MAIN(AccountDialogsTest)
#include "tst_accountdialogs.moc"
