// The commands on a message of the list: the reading view and its source,
// the row's context menu, and the whole message with RETR, shown or saved,
// against the scripted server and its faults.
#include "app/messagemenu.h"
#include "app/previewbox.h"
#include "checkscripts.h"
#include "filebytes.h"
#include "plantedlink.h"
#include "savedialog.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Each script line tells the scripted server one step: "C:" lines are what the client must send
// and "S:" lines are the server's answers. This prefix is a greeting, a refused CAPA, then USER
// and PASS accepted, and every script here starts from it.
const QStringList LoggedIn = {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK",
                              "C: PASS segreto", "S: +OK"};

// One message of listedBytes whose headers TOP n 0 gives.
QStringList OneMessage(qint64 listedBytes)
{
    // After the login, LIST announces the single message at listedBytes, and the check fetches its
    // headers with TOP 1 0. For example, OneMessage(200) lists "1 200". The bare "S:" is the blank
    // line that closes the header section.
    return LoggedIn
        + QStringList{"C: LIST", "S: +OK", QStringLiteral("S: 1 %1").arg(listedBytes), "S: .", "C: TOP 1 0", "S: +OK",
                      "S: From: Anna <anna@example.org>", "S: Subject: Cena", "S:", "S: ."};
}

// A server's reply lines for a message: "S: " before each, dot-stuffed, then the closing line.
QStringList Reply(const QStringList &lines)
{
    // Lines that start with a dot get a second dot, so Reply({".bashrc"}) gives "S: +OK", "S:
    // ..bashrc", "S: .". The client must strip that dot again.
    QStringList steps{"S: +OK"};
    for (const QString &line : lines)
        steps << (line.startsWith(u'.') ? "S: ." : "S: ") + line;
    return steps << "S: .";
}

// A quoted-printable message with an encoded word in its Subject. Its last body line starts with a
// dot, so Reply stuffs it and the reading view must show it with one dot.
const QStringList QpMessage = {"From: Anna <anna@example.org>", "Subject: =?utf-8?q?Cena_di_venerd=C3=AC?=",
                               "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable",
                               "", "Ci vediamo venerd=C3=AC?", ".bashrc"};

// The preview box's plain text, which is what every check of the reading view compares.
QString Shown(const FMain &window)
{
    return window.RicezionePrincipale->toPlainText();
}

// Finds the action by object name among the window's descendants, so a test can trigger a command
// without opening the menu that holds it.
QAction *Command(const FMain &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1StringView(name));
}

// The context menu that is open, if one is.
QMenu *OpenMenu()
{
    // A shown QMenu is a top-level widget, so the first visible one is the popup that the
    // context-menu request just opened.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

// A separator's text is empty, which is why the expected menu lists hold "" entries where
// separators stand.
QStringList MenuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

} // namespace

class MessageCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void sourceOnRequest();
    void rowMenuCommands();
    void bigMessageShowsProgressInTitle();
    void retrievalFaults_data();
    void retrievalFaults();
    void saveNeverFollowsALink_data();
    void saveNeverFollowsALink();
};

void MessageCommandsTest::sourceOnRequest()
{
    // The double click asks for a preview with TOP 1 100. The message has fewer body lines, so the
    // reply is whole.
    ScriptedPop3Server server(OneMessage(200) + QStringList{"C: TOP 1 100"} + Reply(QpMessage));
    SessionFixture session(server.port());
    session.check();
    session.doubleClickRow(0);

    // The reading view puts the header as Da/A/Data/Oggetto lines, with A and Data empty because
    // the message has no To or Date. It decodes the subject and body from quoted-printable and
    // shows the stuffed ".bashrc" with a single dot.
    const QString reading = "Da: Anna <anna@example.org>\nA:\nData:\nOggetto: Cena di venerdì\n\n"
                            "Ci vediamo venerdì?\n.bashrc";
    // The source view is the message's lines as the server held them, undecoded and joined with
    // LF.
    const QString source = QpMessage.join(u'\n');
    QCOMPARE(Shown(session.window), reading);
    // Ctrl+U from the list, where the double click left the focus.
    QTest::keyClick(session.window.lvMessaggi, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(Shown(session.window), source);
    // A second Ctrl+U switches back, so the shortcut toggles between the two views.
    QTest::keyClick(session.window.lvMessaggi, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(Shown(session.window), reading);

    // And from the preview's own context menu, beside its standard commands.
    QPlainTextEdit *box = session.window.RicezionePrincipale;
    // Emitting the signal runs the same handler a right click would, without depending on where
    // the mouse is.
    emit box->customContextMenuRequested(QPoint(5, 5));
    QMenu *menu = OpenMenu();
    QVERIFY(menu);
    QVERIFY(MenuTexts(*menu).contains(QStringLiteral("Mostra sorgente")));
    // The command is triggered through the preview's action rather than clicked. The popup is then
    // closed so the following checks do not run while a menu is open.
    session.window.preview()->sourceAction()->trigger();
    menu->close();
    QCOMPARE(Shown(session.window), source);
    // The action's checked state follows the view, so the menu shows which one is on.
    QVERIFY(session.window.preview()->sourceAction()->isChecked());

    // Emptied by Esci: nothing left to switch.
    QTest::mouseClick(session.window.Quit, Qt::LeftButton);
    // With nothing shown, Ctrl+U must leave the box empty and raise no message box.
    QTest::keyClick(&session.window, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(Shown(session.window), QString());
    QCOMPARE(session.modals.boxTexts(), QStringList());
}

void MessageCommandsTest::rowMenuCommands()
{
    // A body of 150 numbered lines is longer than the preview's 100. Finding "riga 150" at the end
    // proves that RETR is not cut at the preview's limit.
    QStringList whole = QpMessage;
    for (int line = 1; line <= 150; ++line)
        whole << QStringLiteral("riga %1").arg(line);
    // The script follows the commands in order. TOP 1 0 again for the full headers, whose Received
    // field is folded over two lines, then DELE 1, then RETR 1. LIST says 3000 bytes.
    ScriptedPop3Server server(OneMessage(3000) + QStringList{"C: TOP 1 0"}
                              + Reply({"Received: da qui", "\ta li", "From: Anna <anna@example.org>",
                                       "Subject: =?utf-8?q?Cena_di_venerd=C3=AC?=", ""})
                              + QStringList{"C: DELE 1", "S: +OK", "C: RETR 1"} + Reply(whole));
    SessionFixture session(server.port());
    session.check();
    FMain &window = session.window;
    QTreeWidget *list = window.lvMessaggi;
    // The row commands act on the current row, so it is set before the menu is opened.
    list->setCurrentItem(list->topLevelItem(0));

    // The menu is requested at the centre of the first row, as a right click on it would be.
    emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    QMenu *menu = OpenMenu();
    QVERIFY(menu);
    // The text after a tab is the shortcut shown beside the command, and the empty entries are
    // separators.
    QCOMPARE(MenuTexts(*menu), (QStringList{"&Anteprima\tInvio", "&Messaggio completo", "&Intestazioni complete",
                                            "&Salva come .eml...", "", "&Copia indirizzo del mittente", "",
                                            "&Elimina\tCanc"}));
    menu->close();

    // Full headers are shown with the folded Received joined by one space and the Subject decoded.
    Command(window, "MIntestazioni")->trigger();
    QVERIFY(session.waitUntilIdle());
    QCOMPARE(Shown(window),
             QStringLiteral("Received: da qui a li\nFrom: Anna <anna@example.org>\nSubject: Cena di venerdì"));

    Command(window, "MCopiaMittente")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("anna@example.org"));

    // After DELE the row stays in the list, with its first column marked, instead of being
    // removed.
    Command(window, "MElimina")->trigger();
    QVERIFY(session.waitUntilIdle());
    QCOMPARE(session.row(0).at(0), QStringLiteral("*ELIMINATO*"));

    // A deleted row can still be read whole.
    Command(window, "MCompleto")->trigger();
    QVERIFY(session.waitUntilIdle());
    // The scripted server records each way the client strayed from the script, so this list must
    // be empty.
    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    const QString shown = Shown(window);
    QVERIFY2(shown.startsWith(QStringLiteral("Da: Anna <anna@example.org>\nA:\nData:\nOggetto: Cena di venerdì\n\n"
                                             "Ci vediamo venerdì?\n.bashrc\nriga 1\n")),
             qPrintable(shown.left(200)));
    QVERIFY(shown.endsWith(QStringLiteral("\nriga 150")));
    QCOMPARE(session.modals.boxTexts(), QStringList());
}

void MessageCommandsTest::bigMessageShowsProgressInTitle()
{
    // Each line is 998 characters plus CR LF, so 1000 bytes on the wire. The 1200 lines come to
    // about 1.2 MB, matching the size LIST announces.
    QStringList retr{"C: RETR 1", "S: +OK", "S: Subject: grande", "S:"};
    // Progress is told every 256 KB, shown at most every 200 ms: the pauses
    // let one report through and leave the title long enough to be read.
    for (int line = 1; line <= 1200; ++line) {
        // After 300 lines about 300 KB have arrived, past the first 256 KB report, so each pause
        // comes after a report has been sent.
        retr << "S: " + QString(998, u'x');
        if (line == 300 || line == 600)
            retr << "P: 400";
    }
    retr << "S: .";
    ScriptedPop3Server server(OneMessage(1200000) + retr);
    SessionFixture session(server.port());
    session.check();
    FMain &window = session.window;
    const QString caption = window.windowTitle();
    window.lvMessaggi->setCurrentItem(window.lvMessaggi->topLevelItem(0));

    Command(window, "MCompleto")->trigger();

    // The title shows the progress only while RETR runs, so QTRY polls until it appears.
    QTRY_VERIFY(window.windowTitle().startsWith(QStringLiteral("Tallybox 2.0 - messaggio 1: ")));
    // The total comes from LIST: 1200000 bytes shown as 1.2 MB.
    QVERIFY2(window.windowTitle().endsWith(QStringLiteral(" di 1.2 MB")), qPrintable(window.windowTitle()));
    QVERIFY(session.waitUntilIdle());
    // Once the transfer is done, the title goes back to what it was before the command.
    QCOMPARE(window.windowTitle(), caption);
    // The message has no From, so Da is empty, and the body of x's follows the blank line.
    QVERIFY(Shown(window).startsWith(QStringLiteral("Da:\nA:\nData:\nOggetto: grande\n\nxxx")));
}

// RETR refused, endless, or broken off by a close, whether to show or to
// save: the usual box, and nothing written; with no session open, RETR does
// not even go out. A refused preview is told the same way.
void MessageCommandsTest::retrievalFaults_data()
{
    // sessionGoesOn is whether Esci is still shown afterwards, that is, whether the session
    // survived the fault. sent is whether the command reached the server at all.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("sessionGoesOn");
    QTest::addColumn<bool>("sent");

    // A mailbox of one message already checked: login, LIST and TOP 1 0, the five commands that
    // the final count expects before the one under test.
    const QStringList fetched = CheckedMailbox(1);
    const QString refused = QStringLiteral("Errore di ricezione...");
    const QString tooLong = QStringLiteral("Errore, risposta troppo lunga dal server...");
    const QString closed = QStringLiteral("Errore, connessione chiusa dal server...");
    // Each fault is run for both showing and saving, since both go through RETR.
    for (const char *command : {"MCompleto", "MSalva"}) {
        // A -ERR answer ends only the command, so the session stays open.
        QTest::addRow("%s: refused", command)
            << command << fetched + QStringList{"C: RETR 1", "S: -ERR non disponibile"} << refused << true << true;
        // A reply longer than the client accepts ends the session, and the box says the answer was
        // too long.
        QTest::addRow("%s: endless", command)
            << command << fetched + QStringList{"C: RETR 1", "S: +OK", "F: " + QString(1000, u'z')} << tooLong << false
            << true;
        // "X" after part of the reply, in the row that expects the closed-connection box, ends the
        // exchange halfway.
        QTest::addRow("%s: closed halfway", command)
            << command << fetched + QStringList{"C: RETR 1", "S: +OK", "S: Subject: messaggio 1", "X"} << closed
            << false << true;
        // Here the exchange ends right after the check, so by the time the command is triggered
        // there is no session and RETR is never sent.
        QTest::addRow("%s: no session open", command)
            << command << fetched + QStringList{"X"}
            << QStringLiteral("Errore, nessuna connessione aperta con il server...") << false << false;
    }
    // A TOP refusal for the preview raises the same box as a RETR refusal.
    QTest::newRow("MAnteprima: refused")
        << "MAnteprima" << fetched + QStringList{"C: TOP 1 100", "S: -ERR sparito"} << refused << true << true;
}

void MessageCommandsTest::retrievalFaults()
{
    QFETCH(QString, command);
    QFETCH(QStringList, script);
    QFETCH(QString, box);
    QFETCH(bool, sessionGoesOn);
    QFETCH(bool, sent);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    session.check();
    FMain &window = session.window;
    // Commands go out only inside a session; the server that closed it is seen to have.
    if (!sent)
        QTRY_VERIFY(window.Look->isVisible());
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("messaggio.eml"));
    // The save dialog opens only when RETR succeeds far enough to be sent. With no session no
    // handler is queued, so the finished() check below does not wait for a dialog that never
    // comes.
    if (command == u"MSalva" && sent)
        session.modals.onDialog([path](QDialog *modal) { SaveInDialog(modal, path); });
    // The error box is answered with OK so the test is not left waiting on it.
    session.modals.pressInBox(QMessageBox::Ok);
    window.lvMessaggi->setCurrentItem(window.lvMessaggi->topLevelItem(0));

    Command(window, qPrintable(command))->trigger();

    // Exactly one box is raised, with the row's text.
    QTRY_COMPARE(session.modals.boxTexts(), QStringList{box});
    QVERIFY(session.waitUntilIdle());
    QVERIFY(session.modals.finished());
    // The save target stays empty: no file and no leftover temporary file, even for MSalva.
    QCOMPARE(FolderEntries(target.path()), QStringList());
    // A failed retrieval leaves the preview empty.
    QCOMPARE(Shown(window), QString());
    QCOMPARE(window.Quit->isVisible(), sessionGoesOn);
    QTRY_VERIFY(server.scriptDone());
    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    // CAPA, USER, PASS, LIST, TOP 1 0, then the command, and nothing more.
    QCOMPARE(server.received().size(), sent ? 6 : 5);
}

void MessageCommandsTest::saveNeverFollowsALink_data()
{
    // A link to a folder is opened by the dialog itself, as a folder.
    QTest::addColumn<PlantedLink::Kind>("link");
    // The link points to an existing file, so the dialog sees a file there.
    QTest::newRow("link to a file") << PlantedLink::Kind::ToFile;
    // The link points to nothing, so the dialog does not ask about replacing anything.
    QTest::newRow("dangling link") << PlantedLink::Kind::Dangling;
}

void MessageCommandsTest::saveNeverFollowsALink()
{
    QFETCH(PlantedLink::Kind, link);
    ScriptedPop3Server server(CheckedMailbox(1) + QStringList{"C: RETR 1"} + Reply({"Subject: messaggio 1", "", "testo"}));
    SessionFixture session(server.port());
    session.check();
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("messaggio.eml"));
    // The link is planted exactly where the save is told to write.
    const PlantedLink planted(path, link);
    session.modals.onDialog([path](QDialog *modal) { SaveInDialog(modal, path); });
    // Only a link to an existing file makes the dialog ask about replacing it. A dangling one
    // raises no such question, so no answer is queued.
    if (link == PlantedLink::Kind::ToFile)
        session.modals.pressInBox(QMessageBox::Yes); // the dialog's own question: replace it?
    session.modals.pressInBox(QMessageBox::Ok);
    session.window.lvMessaggi->setCurrentItem(session.window.lvMessaggi->topLevelItem(0));

    Command(session.window, "MSalva")->trigger();

    // The save refuses rather than writing through the link.
    QTRY_VERIFY(session.modals.boxTexts().contains(QStringLiteral("Errore, il messaggio non è stato salvato...")));
    QVERIFY(session.waitUntilIdle());
    // The file the link points to keeps its content.
    QVERIFY(planted.untouched());
    // The link is still the only entry: the save left no temporary file beside it.
    QCOMPARE(FolderEntries(target.path()), QStringList{"messaggio.eml"});
    // A refused save ends only the command, so the session stays open.
    QVERIFY(session.window.Quit->isVisible());
}

QTEST_MAIN(MessageCommandsTest)
#include "tst_messagecommands.moc"
