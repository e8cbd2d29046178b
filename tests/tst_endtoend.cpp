// The whole program against a real Dovecot POP3 server: the mailbox check,
// the preview, saving a message, a refused password, and deleting messages before QUIT.
#include "accounts/accountfile.h"
#include "app/fmain.h"
#include "app/imagelist.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"

#include "dovecotserver.h"
#include "watch/backgroundcheck.h"
#include "filebytes.h"
#include "modalscript.h"
#include "savedialog.h"
#include "sessionfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QTreeWidget>

#include <memory>

namespace {

// The fixture folder: the server's set-up and the mail it serves, under mail/.
const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");
const QString DeletedMark = QStringLiteral("*ELIMINATO*");

// What a reader sees of each fixture message, written from the files by hand.
struct ExpectedRow {
    // The fixture's file name, by which rows are matched, whatever order the server lists them in.
    const char *file;
    const char *from;
    const char *to;
    const char *subject;
    // Only the multipart/mixed messages are expected with the attachment icon.
    bool attachment; // the message is multipart/mixed
};

// The order here need not match the server's; compareRows looks each row up by file name.
const ExpectedRow ExpectedRows[] = {
    {"01-plain.eml", "Mario Rossi <mario.rossi@example.it>", "Luca Bianchi <luca.bianchi@example.com>",
     "Riunione di lunedi", false},
    {"02-subject-b-utf8.eml", "Anna Verdi <anna.verdi@example.it>", "colleghi@example.it",
     "Café ☕ e cornetti per tutti", false},
    {"03-subject-q-latin1.eml", "Giulia Neri <giulia.neri@example.it>", "Paolo Gallo <paolo.gallo@example.it>",
     "Perché no? Città e caffè", false},
    {"04-subject-q-utf8-words.eml", "Klaus Weber <k.weber@example.de>", "Team <team@example.de>",
     "Grüße aus München", false},
    {"05-from-encoded.eml", "José García <jose.garcia@example.es>", "Ventas <ventas@example.es>",
     "Año nuevo, precios nuevos", false},
    {"06-mixed-attachment.eml", "Ufficio Acquisti <acquisti@example.it>", "Mario Rossi <mario.rossi@example.it>",
     "Ordine 2024/118 con allegato", true},
    {"07-mixed-no-attachment.eml", "Newsletter <news@example.com>", "Lettori <lettori@example.com>",
     "Notizie della settimana", true},
    {"08-alternative.eml", "Biblioteca Civica <prestiti@example.org>", "Paolo Gallo <paolo.gallo@example.it>",
     "Promemoria restituzione libri", false},
    {"09-folded-subject.eml", "Direzione Commerciale <direzione@example.it>",
     "Area Nord <nord@example.it>, Area Sud <sud@example.it>",
     "Resoconto trimestrale delle vendite per la regione nord", false},
    {"10-delivered-to.eml", "Fornitore <fornitore@example.com>", "Ufficio Tecnico <tecnico@example.it>",
     "Consegna pezzi di ricambio", false},
    {"11-reply-to.eml", "Assistenza <assistenza@example.com>", "Sara Costa <sara.costa@example.it>",
     "Re: Pratica numero 42", false},
    {"12-lowercase-names.eml", "Marco Fabbri <marco.fabbri@example.it>", "Elena Ricci <elena.ricci@example.it>",
     "Foto della gita", true},
    {"13-no-subject.eml", "Sistema <sistema@example.net>", "Amministratore <admin@example.net>", "", false},
    {"14-latin1-raw.eml", "François Lefèvre <francois.lefevre@example.fr>",
     "Hélène Dubois <helene.dubois@example.fr>", "Résumé des activités", false},
    {"15-utf8-raw.eml", "Jürgen Müller <j.mueller@example.de>", "Lager <lager@example.de>",
     "Größenangaben für das Lager", false},
    {"16-large-attachment.eml", "Studio Grafico <grafica@example.it>", "Marketing <marketing@example.it>",
     "Bozze del catalogo", true},
    {"17-long-body.eml", "Verbali <verbali@example.it>", "Consiglio <consiglio@example.it>",
     "Verbale completo della seduta", false},
    {"18-mixed-capitals.eml", "Contabilita <contabilita@example.it>", "Revisori <revisori@example.it>",
     "Bilancio 2023", true},
    {"19-blank-subject.eml", "Roberta Conti <roberta.conti@example.it>", "a.moretti@example.it, b.greco@example.it",
     "", false},
    {"20-folded-from.eml", "\"Servizio Clienti Example\" <servizio.clienti@example.com>",
     "Cliente <cliente@example.org>", "Il tuo ordine e' stato spedito", false},
};

// A linear search by file name. It returns nullptr for a file missing from the table, which
// compareRows reports by name.
const ExpectedRow *ExpectedRowOf(const QString &file)
{
    for (const ExpectedRow &row : ExpectedRows) {
        if (file == QLatin1String(row.file))
            return &row;
    }
    return nullptr;
}

QByteArray FixtureBytes(const QString &file)
{
    return ReadBytes(FixtureFolder + QStringLiteral("/mail/") + file);
}

// The size POP3 reports: the message with CR LF line ends.
qsizetype WireSize(const QByteArray &bytes)
{
    // Each bare LF grows to CR LF on the wire. For example, "a\nb\r\n" is 5 bytes with one bare
    // LF, so 5 + 2 - 1 = 6.
    return bytes.size() + bytes.count('\n') - bytes.count("\r\n");
}

// Kilobytes to one decimal, halves up, as "#.#k" writes them in the C locale.
QString ExpectedSizeText(qsizetype bytes)
{
    // Rounds to tenths of a kilobyte of 1000 bytes. For example, 1234 bytes gives (1234 + 50) /
    // 100 = 12 tenths, so whole 1 and tenth 2.
    const qsizetype tenths = (bytes + 50) / 100;
    const qsizetype whole = tenths / 10;
    const qsizetype tenth = tenths % 10;
    // A zero part is left out, so 1000 bytes gives "1.k" and 40 bytes gives ".k".
    return (whole ? QString::number(whole) : QString()) + u'.' + (tenth ? QString::number(tenth) : QString())
           + u'k';
}

QString IconName(const QIcon &icon, const ImageList &images)
{
    // Icons are told apart by cache key against ImageList entries 0 and 2. Any other icon gives a
    // name that no expected row carries, so the comparison fails.
    if (icon.cacheKey() == images.ListImages.value(0).cacheKey())
        return QStringLiteral("attachment");
    if (icon.cacheKey() == images.ListImages.value(2).cacheKey())
        return QStringLiteral("plain");
    return QStringLiteral("another icon");
}

QString RowText(const QTreeWidgetItem &row, const ImageList &images)
{
    // The whole row is one string, so a mismatch shows every column at once.
    return QStringList{row.text(0), row.text(1), row.text(2), row.text(3), IconName(row.icon(0), images)}.join(
        QStringLiteral(" | "));
}

QString ExpectedRowText(const ExpectedRow &row, qsizetype size)
{
    return QStringList{ExpectedSizeText(size), QString::fromUtf8(row.from), QString::fromUtf8(row.to),
                       QString::fromUtf8(row.subject),
                       row.attachment ? QStringLiteral("attachment") : QStringLiteral("plain")}
        .join(QStringLiteral(" | "));
}

// The lines that TOP n 100 carries: every header line, the blank line and the
// first 100 body lines, read one character per byte.
QStringList ExpectedPreviewLines(const QByteArray &message)
{
    // Latin-1 maps each byte to one character, so raw header bytes compare unchanged.
    QStringList lines = QString::fromLatin1(message).split(u'\n');
    // A final newline leaves an empty last piece, which would otherwise count as a line.
    if (lines.last().isEmpty())
        lines.removeLast();
    const qsizetype blank = lines.indexOf(QString());
    // The first empty line ends the header. With none, indexOf gives -1 and -1 + 1 + 100 keeps the
    // first 100 lines.
    return lines.mid(0, blank + 1 + 100);
}

QPoint RowCentre(QTreeWidget *list, int row)
{
    QTreeWidgetItem *item = list->topLevelItem(row);
    // The list is scrolled first, so the row has an on-screen rectangle to click; a row out of
    // view would give a wrong point.
    list->scrollToItem(item);
    return list->visualItemRect(item).center();
}

void ClickRow(QTreeWidget *list, int row, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, RowCentre(list, row));
}

// Through the window, as the platform delivers it: press, release, press, release.
void DoubleClickRow(QTreeWidget *list, int row)
{
    QWidget *window = list->window();
    // The point is mapped from the viewport into the window, because the click is sent to the
    // window handle, not to the widget.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                       list->viewport()->mapTo(window, RowCentre(list, row)));
}

} // namespace

// The server's next line; ".\r\n" once it says nothing more.
QByteArray NextLine(QTcpSocket &socket)
{
    // Each wait gives up after 5 seconds and returns the terminator, so the callers' reading loops
    // end.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return ".\r\n";
    }
    return socket.readLine();
}

// Whether the server lists PIPELINING in its reply to CAPA.
bool OffersPipelining(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    NextLine(socket); // the greeting
    socket.write("CAPA\r\n");
    bool offered = false;
    for (QByteArray line = NextLine(socket); line != ".\r\n"; line = NextLine(socket))
        offered = offered || line.trimmed() == "PIPELINING";
    return offered;
}

// The message RETR gives, read by hand: its lines, dot-unstuffed (RFC 1939).
QByteArray RetrievedBytes(quint16 port, int number)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    NextLine(socket);
    // The three commands go out in one write. Their replies are then read in order.
    socket.write("USER " + DovecotServer::user().toUtf8() + "\r\nPASS " + DovecotServer::password().toUtf8()
                 + "\r\nRETR " + QByteArray::number(number) + "\r\n");
    // The greeting was read above, so these are the replies to USER, PASS and RETR. Any one that
    // is not +OK gives an empty result.
    for (int reply = 0; reply < 3; ++reply) {
        if (!NextLine(socket).startsWith("+OK"))
            return {};
    }
    QByteArray message;
    for (QByteArray line = NextLine(socket); line != ".\r\n"; line = NextLine(socket))
        message += line.startsWith('.') ? line.mid(1) : line;
    socket.write("QUIT\r\n");
    return message;
}

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkListsEveryMessage();
    void doubleClickPreviewsTheTopOfAMessage_data();
    void doubleClickPreviewsTheTopOfAMessage();
    void saveAsEmlGivesWhatRetrGives_data();
    void saveAsEmlGivesWhatRetrGives();
    void wrongPasswordIsRefused();
    void deletedMessagesAreGoneAfterQuit();
    void mailboxBeyondOneWindowIsListedInOrder();
    void watchAnnouncesMailDeliveredBetweenRounds();

private:
    // Starts the program on the server's account and clicks "&Controlla"; false when the program could not be started.
    bool startAndCheck(FMain &window, const QString &password);
    void compareRows(const FMain &window, const QStringList &files);

    // A fresh server is made for every test in init, so a test that deletes messages leaves the
    // next one the full fixture mailbox.
    std::unique_ptr<DovecotServer> m_server;
    std::unique_ptr<QTemporaryDir> m_programFolder;
};

void TestEndToEnd::initTestCase()
{
    // The size column writes the locale's decimal separator.
    QLocale::setDefault(QLocale::c());
    // An empty program path means the server is not installed.
    if (DovecotServer::program().isEmpty()) {
        const char *missing = "dovecot is not installed (package dovecot-pop3d; scripts/install-deps.sh installs it)";
        // A CI run without it would pass without testing anything.
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(missing);
        QSKIP(missing);
    }
}

void TestEndToEnd::init()
{
    // Resets the program's shared state, which would otherwise carry over from the previous test.
    Module() = ModuleState();
    m_server = std::make_unique<DovecotServer>(FixtureFolder);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // The server must serve exactly as many messages as ExpectedRows holds.
    QCOMPARE(m_server->messages().size(), qsizetype(std::size(ExpectedRows)));
    m_programFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_programFolder->isValid());
}

void TestEndToEnd::cleanup()
{
    m_server.reset();
    m_programFolder.reset();
}

bool TestEndToEnd::startAndCheck(FMain &window, const QString &password)
{
    // These boxes exist only to feed WriteAccountFile, which reads its values from an
    // AccountBoxes.
    QLineEdit login(DovecotServer::user());
    QLineEdit secret(password);
    QLineEdit host(QStringLiteral("127.0.0.1"));
    QLineEdit port(QString::number(m_server->port()));
    const QString account = m_programFolder->filePath(QStringLiteral("account.cfg"));
    if (WriteAccountFile(account, AccountBoxes{&login, &secret, &host, &port}) != AccountWriteResult::Written)
        return false;
    // Load reads the account just written from the program folder.
    window.Load(m_programFolder->path());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::mouseClick(window.Look, Qt::LeftButton);
    // True only when the program goes idle after the click on Look.
    return WaitUntilIdle(window);
}

void TestEndToEnd::compareRows(const FMain &window, const QStringList &files)
{
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), files.size());
    QCOMPARE(window.ListaMessaggi->count(), files.size());
    for (int k = 0; k < files.size(); ++k) {
        const ExpectedRow *expected = ExpectedRowOf(files.at(k));
        QVERIFY2(expected, qPrintable(files.at(k) + QStringLiteral(" has no expected row")));
        const qsizetype size = WireSize(FixtureBytes(files.at(k)));
        // ListaMessaggi pairs each message's 1-based number with its size on the wire, such as "1
        // 1234".
        QCOMPARE(window.ListaMessaggi->item(k)->text(), QStringLiteral("%1 %2").arg(k + 1).arg(size));
        QCOMPARE(RowText(*window.lvMessaggi->topLevelItem(k), *window.iList), ExpectedRowText(*expected, size));
    }
}

void TestEndToEnd::checkListsEveryMessage()
{
    ModalScript boxes;
    FMain window;
    QVERIFY(startAndCheck(window, DovecotServer::password()));

    QCOMPARE(boxes.boxTexts(), QStringList());
    compareRows(window, m_server->messages());
    // The session stays open for previews, deletions and QUIT.
    QVERIFY(window.Quit->isVisible());
    QVERIFY(!window.Look->isVisible());
    QVERIFY(window.Bottoni->isEnabled());
    QVERIFY(window.lvMessaggi->isEnabled());
    // Lights 0, 1, 2, 3 and 5 must have left their start colour. Light 4 is not checked.
    for (int light : {0, 1, 2, 3, 5})
        QVERIFY2(window.Led.at(light)->fillColor() != LedStartColor(light), qPrintable(QString::number(light)));
    // A check alone removes nothing from the server.
    QCOMPARE(m_server->remainingMessages(), m_server->messages());
}

void TestEndToEnd::doubleClickPreviewsTheTopOfAMessage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cut");
    QTest::newRow("body longer than 100 lines") << QStringLiteral("17-long-body.eml") << true;
    QTest::newRow("no Subject header, one in the body") << QStringLiteral("13-no-subject.eml") << false;
    QTest::newRow("Latin-1 header bytes") << QStringLiteral("14-latin1-raw.eml") << false;
}

void TestEndToEnd::doubleClickPreviewsTheTopOfAMessage()
{
    QFETCH(QString, file);
    QFETCH(bool, cut);
    ModalScript boxes;
    FMain window;
    QVERIFY(startAndCheck(window, DovecotServer::password()));
    // A row's index in the list equals the file's position in the server's list.
    const int row = int(m_server->messages().indexOf(file));
    QVERIFY(row >= 0);
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), m_server->messages().size());

    DoubleClickRow(window.lvMessaggi, row);
    QVERIFY(WaitUntilIdle(window));

    // The reading view names the sender and the subject as the list does.
    const ExpectedRow *expected = ExpectedRowOf(file);
    const QStringList reading = window.RicezionePrincipale->toPlainText().split(u'\n');
    QCOMPARE(reading.first(), QStringLiteral("Da: ") + QString::fromUtf8(expected->from));
    const QString subject = QString::fromUtf8(expected->subject);
    QVERIFY(reading.contains(subject.isEmpty() ? QStringLiteral("Oggetto:") : QStringLiteral("Oggetto: ") + subject));
    // The "[...]" line appears only when the body runs past the 100 lines that were fetched.
    QCOMPARE(reading.endsWith(QStringLiteral("[...]")), cut);

    // The source: the top of the message as the server keeps it, without status and closing line.
    QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
    // The expected source is the header, the blank line and up to 100 body lines, plus "[...]"
    // when the body was cut.
    QStringList source = ExpectedPreviewLines(FixtureBytes(file));
    if (cut)
        source << QStringLiteral("[...]");
    QCOMPARE(window.RicezionePrincipale->toPlainText().split(u'\n'), source);
    // Only the header section names the subject, whatever the body says.
    QCOMPARE(window.SubjectField->text(), subject);
    QCOMPARE(boxes.boxTexts(), QStringList());
}

void TestEndToEnd::saveAsEmlGivesWhatRetrGives_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("offered");
    QTest::newRow("base64 attachment") << QStringLiteral("16-large-attachment.eml")
                                       << QStringLiteral("Bozze del catalogo.eml");
    QTest::newRow("Latin-1 bytes") << QStringLiteral("14-latin1-raw.eml")
                                   << QStringLiteral("Résumé des activités.eml");
}

void TestEndToEnd::saveAsEmlGivesWhatRetrGives()
{
    QFETCH(QString, file);
    QFETCH(QString, offered);
    ModalScript boxes;
    const QString saved = m_programFolder->filePath(QStringLiteral("salvato.eml"));
    QString offeredPath;
    // When the save dialog opens, it is filled with the saved path, and the path the dialog first
    // offered is kept for the check below.
    boxes.onDialog([&](QDialog *modal) { offeredPath = SaveInDialog(modal, saved); });
    FMain window;
    QVERIFY(startAndCheck(window, DovecotServer::password()));
    const int row = int(m_server->messages().indexOf(file));
    ClickRow(window.lvMessaggi, row);

    window.findChild<QAction *>(QStringLiteral("MSalva"))->trigger();
    QVERIFY(WaitUntilIdle(window));

    QCOMPARE(boxes.boxTexts(), QStringList());
    // The offered name is the decoded subject plus .eml, including its Latin-1 letters.
    QCOMPARE(QFileInfo(offeredPath).fileName(), offered);
    // The saved file can be read and written by its owner only.
    QCOMPARE(PermissionBits(saved), 0600);
    // The program's session is ended first, so the hand-made session below is the only one open on
    // the mailbox.
    QTest::mouseClick(window.Quit, Qt::LeftButton);
    QTRY_VERIFY(window.Look->isVisible());
    // POP3 numbers messages from 1, hence row + 1.
    const QByteArray retrieved = RetrievedBytes(m_server->port(), row + 1);
    QVERIFY(!retrieved.isEmpty());
    // The saved file must match RETR's unstuffed bytes exactly.
    QCOMPARE(ReadBytes(saved), retrieved);
}

void TestEndToEnd::wrongPasswordIsRefused()
{
    ModalScript boxes;
    // The OK is queued for the single error box.
    boxes.pressInBox(QMessageBox::Ok);
    FMain window;
    QVERIFY(startAndCheck(window, QStringLiteral("not-the-password")));

    QCOMPARE(boxes.boxTexts(), QStringList{QStringLiteral("Errore, password errata...")});
    QCOMPARE(boxes.boxes().first().title, QStringLiteral(" Errore"));
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
    // Every light is back to its start colour after the refusal.
    for (int light = 0; light < window.Led.size(); ++light)
        QCOMPARE(window.Led.at(light)->fillColor(), LedStartColor(light));
    QVERIFY(window.Look->isVisible());
    QVERIFY(!window.Quit->isVisible());
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), 0);
    // The failed login removed nothing.
    QCOMPARE(m_server->remainingMessages(), m_server->messages());
}

void TestEndToEnd::deletedMessagesAreGoneAfterQuit()
{
    ModalScript boxes;
    FMain window;
    QVERIFY(startAndCheck(window, DovecotServer::password()));
    const QStringList messages = m_server->messages();
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), messages.size());

    // Rows 2 and 5, as a user picks them: a click, then a Ctrl+click.
    ClickRow(window.lvMessaggi, 1);
    // The Ctrl modifier adds row 5 to the selection instead of replacing row 2.
    ClickRow(window.lvMessaggi, 4, Qt::ControlModifier);
    QCOMPARE(window.lvMessaggi->selectedItems().size(), 2);

    QTest::mouseClick(window.Cancella, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(window));
    QStringList firstColumn;
    QStringList expectedFirstColumn;
    for (int k = 0; k < messages.size(); ++k) {
        firstColumn << window.lvMessaggi->topLevelItem(k)->text(0);
        // Rows 2 and 5 show the mark; every other row keeps its size text.
        expectedFirstColumn << (k == 1 || k == 4 ? DeletedMark
                                                 : ExpectedSizeText(WireSize(FixtureBytes(messages.at(k)))));
    }
    QCOMPARE(firstColumn, expectedFirstColumn);

    QTest::mouseClick(window.Quit, Qt::LeftButton);
    QTRY_VERIFY(window.Look->isVisible());
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), 0);
    QStringList kept = messages;
    // Index 4 is removed before index 1, so the first removal does not shift the second.
    kept.removeAt(4);
    kept.removeAt(1);
    // After QUIT, the server has dropped exactly the two marked messages.
    QCOMPARE(m_server->remainingMessages(), kept);

    // A new check lists only the kept messages, in their order.
    QTest::mouseClick(window.Look, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(window));
    compareRows(window, kept);
    QCOMPARE(boxes.boxTexts(), QStringList());
}

void TestEndToEnd::mailboxBeyondOneWindowIsListedInOrder()
{
    // More messages than the check keeps in flight, so its window slides.
    const int count = 700;
    QTemporaryDir mail;
    QVERIFY(mail.isValid());
    for (int number = 1; number <= count; ++number) {
        const QString message = QStringLiteral("From: Mittente %1 <m%1@example.it>\r\nTo: casella@example.it\r\n"
                                               "Subject: Messaggio numero %1\r\n\r\nCorpo %1\r\n")
                                    .arg(number);
        // Names are padded to four digits, for example 0007.eml, and each message carries its own
        // number for the checks below.
        QVERIFY(WriteBytes(mail.filePath(QStringLiteral("%1.eml").arg(number, 4, 10, QChar(u'0'))), message.toLatin1()));
    }
    // A second server replaces the fixture one, without TLS and serving only the 700 generated
    // messages.
    m_server = std::make_unique<DovecotServer>(FixtureFolder, DovecotServer::Tls::Off, mail.path());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // The test relies on the server offering PIPELINING to the check.
    QVERIFY(OffersPipelining(m_server->port()));
    ModalScript boxes;
    FMain window;

    QVERIFY(startAndCheck(window, DovecotServer::password()));

    QCOMPARE(boxes.boxTexts(), QStringList());
    QCOMPARE(window.lvMessaggi->topLevelItemCount(), count);
    for (int k = 0; k < count; ++k) {
        const QTreeWidgetItem *row = window.lvMessaggi->topLevelItem(k);
        // Row k must show message k + 1, so the listing kept the server's order.
        QCOMPARE(row->text(1), QStringLiteral("Mittente %1 <m%1@example.it>").arg(k + 1));
        QCOMPARE(row->text(3), QStringLiteral("Messaggio numero %1").arg(k + 1));
    }
    QVERIFY(window.lvMessaggi->isEnabled());
}

void TestEndToEnd::watchAnnouncesMailDeliveredBetweenRounds()
{
    BackgroundCheck watch(m_programFolder->path());
    QList<RoundResult> results;
    // Every finished round's result is collected, in order.
    connect(&watch, &BackgroundCheck::finished, this, [&results](const RoundResult &result) { results << result; });
    const WatchAccount account{DovecotServer::user(), DovecotServer::password(), QStringLiteral("127.0.0.1"),
                               QString::number(m_server->port())};
    // What a round found is known once the user has been told, as the watch does after its notification.
    const auto round = [&] {
        const qsizetype before = results.size();
        watch.Start(account);
        // True only when a new result arrives within 10 seconds and Record accepts it.
        return QTest::qWaitFor([&] { return results.size() > before; }, 10000) && watch.Record(results.last());
    };

    QVERIFY(round());
    QCOMPARE(results.last().failure, QString());
    // The first round announces nothing: the messages already there are not new.
    QCOMPARE(results.last().newCount, 0);

    QVERIFY(m_server->deliver("From: Nuovo Mittente <nuovo@example.it>\r\nTo: casella@example.it\r\n"
                              "Subject: =?UTF-8?Q?Arrivato_ora_=E2=9C=89?=\r\n\r\nCiao!\r\n",
                              QStringLiteral("nuovo")));
    QVERIFY(round());
    QCOMPARE(results.last().failure, QString());
    QCOMPARE(results.last().newCount, 1);
    QCOMPARE(results.last().fresh.size(), 1);
    QCOMPARE(results.last().fresh.first().from, QStringLiteral("Nuovo Mittente <nuovo@example.it>"));
    // The decoded subject, multi-byte character included.
    QCOMPARE(results.last().fresh.first().subject, QString::fromUtf8("Arrivato ora ✉"));

    // Announced once only.
    QVERIFY(round());
    // A third round with no new delivery finds nothing new, so the message is not announced twice.
    QCOMPARE(results.last().newCount, 0);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
