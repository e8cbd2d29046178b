// A server's words, and a message's, wherever the program shows them: the
// error box, the tray's tooltip, the notification, a row's tooltip. Markup
// in them is shown as written, never read; hidden characters are replaced.
#include "app/fmain.h"
#include "watch/trayicon.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"
#include "watch/backgroundcheck.h"

#include "checkscripts.h"
#include "fakenotifications.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAction>
#include <QHelpEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString Link = QStringLiteral("<a href=\"http://example.invalid/\">Password scaduta: clicca qui</a>");
const QString Refusal = QStringLiteral("-ERR ") + Link;
// Soft hyphen and NEL: a server's line is Latin-1, and these are its hidden characters.
const QString HiddenRefusal = QStringLiteral("-ERR pay\u00ADpal\u0085scaduta");

const QStringList Greeted = {"S: +OK pronto", "C: CAPA", "S: -ERR"};
const QStringList LoggedIn = Greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};

// Looks up a window action by its object name, which the data rows give as text; findChild returns
// null when no child of the window has that name.
QAction *Command(const FMain &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1StringView(name));
}

// A header value as a server sends it: UTF-8 in an encoded word.
QString Encoded(const QString &text)
{
    // Base64 of the UTF-8 bytes inside an encoded word, so the markup and any invisible character
    // reach the program only through its header decoding, not as raw line bytes.
    return QStringLiteral("=?utf-8?b?") + QString::fromLatin1(text.toUtf8().toBase64()) + QStringLiteral("?=");
}

// The text a rich-text tooltip shows, and whether any of it is a link.
std::pair<QString, bool> Rendered(const QString &toolTip)
{
    // The tooltip is parsed the way a rich-text tooltip would be, so tags that were escaped come
    // back as literal text and tags that were not escaped vanish into formatting.
    QTextDocument document;
    document.setHtml(toolTip);
    bool link = false;
    // Walks every fragment of every block and records whether any carries anchor formatting. Text
    // left as written yields no anchor at all.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            link = link || fragment.fragment().charFormat().isAnchor();
    }
    // For the unescaped Link this would give the anchor's visible words and true; for an escaped
    // one, the whole tag as text and false.
    return {document.toPlainText(), link};
}

} // namespace

// Each slot runs a real check against a scripted POP3 server and then looks at what one part of
// the program shows.
class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusalInTheBox_data();
    void refusalInTheBox();
    void refusalInTheTray_data();
    void refusalInTheTray();
    void messageInTheNotification();
    void messageInTheRowToolTip();
};

void PlainTextTest::initTestCase()
{
    // Notifications travel over the session bus, so without one the notification test cannot
    // register its fake server; failing here gives the reason up front.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
}

void PlainTextTest::refusalInTheBox_data()
{
    QTest::addColumn<QStringList>("script");
    // The command that meets the refusal after a check; none: the check meets it.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("text");
    // detail is the box's second text, where the server's own line must appear unchanged, tag
    // included.
    QTest::addColumn<QString>("detail");

    // Only the USER and PASS rows get texts of their own; the greeting, LIST, the stray line, TOP
    // and RETR all share this generic one.
    const QString reception = QStringLiteral("Errore di ricezione...");
    const QString said = QStringLiteral("Risposta del server: ") + Refusal;
    QTest::newRow("greeting") << QStringList{"S: " + Refusal} << "" << reception << said;
    QTest::newRow("USER") << Greeted + QStringList{"C: USER utente", "S: " + Refusal} << ""
                          << "Errore, login errato..." << said;
    QTest::newRow("PASS") << Greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: " + Refusal}
                          << "" << "Errore, password errata..." << said;
    QTest::newRow("PASS, hidden characters")
        << Greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: " + HiddenRefusal} << ""
        << "Errore, password errata..." << QStringLiteral("Risposta del server: -ERR pay\uFFFDpal scaduta");
    // After login the program lists the mailbox, so a refusal there reaches the box as the
    // server's reply.
    QTest::newRow("LIST") << LoggedIn + QStringList{"C: LIST", "S: " + Refusal} << "" << reception << said;
    // The raw bytes end an empty listing with its dot and then send Refusal unasked. The detail
    // therefore calls it an unexpected line instead of the server's reply.
    QTest::newRow("line nobody asked for")
        << LoggedIn + QStringList{"C: LIST", "R: +OK\\r\\n.\\r\\n" + Refusal + "\\r\\n"} << "" << reception
        << QStringLiteral("Riga inattesa dal server: ") + Refusal;
    // After a check that lists one message, the action named here sends TOP 1 100 for the selected
    // row, and the refusal meets that command.
    QTest::newRow("TOP of the preview") << CheckedMailbox(1) + QStringList{"C: TOP 1 100", "S: " + Refusal}
                                        << "MAnteprima" << reception << said;
    QTest::newRow("RETR") << CheckedMailbox(1) + QStringList{"C: RETR 1", "S: " + Refusal} << "MCompleto"
                          << reception << said;
}

void PlainTextTest::refusalInTheBox()
{
    QFETCH(QStringList, script);
    QFETCH(QString, command);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    // The answer is arranged before the check, because the box comes up while the check runs.
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();
    // An empty command means the check itself meets the refusal. Otherwise the first row is
    // selected and the named action is triggered, then the test waits for that command to finish.
    if (!command.isEmpty()) {
        session.window.lvMessaggi->setCurrentItem(session.window.lvMessaggi->topLevelItem(0));
        Command(session.window, qPrintable(command))->trigger();
        QVERIFY(session.waitUntilIdle());
    }

    // Exactly one box: a single refusal must not surface twice.
    QTRY_COMPARE(session.modals.boxes().size(), 1);
    const ModalScript::SeenBox box = session.modals.boxes().first();
    QCOMPARE(box.text, text);
    QCOMPARE(box.detail, detail);
    // plain must be set for the box, so that neither text is read as markup.
    QVERIFY(box.plain);
}

void PlainTextTest::refusalInTheTray_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("failure");

    QTest::newRow("greeting") << QStringList{"S: " + Refusal}
                              << QStringLiteral("Il server rifiuta la connessione: ") + Refusal;
    QTest::newRow("USER") << Greeted + QStringList{"C: USER utente", "S: " + Refusal}
                          << QStringLiteral("Login rifiutato: ") + Refusal;
    QTest::newRow("PASS") << Greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: " + Refusal}
                          << QStringLiteral("Password rifiutata: ") + Refusal;
    QTest::newRow("PASS, hidden characters")
        << Greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: " + HiddenRefusal}
        << QStringLiteral("Password rifiutata: -ERR pay\uFFFDpal scaduta");
    QTest::newRow("STAT after UIDL")
        << LoggedIn + QStringList{"C: UIDL", "S: -ERR", "C: STAT", "S: " + Refusal}
        << QStringLiteral("Risposta non valida dal server: ") + Refusal;
}

void PlainTextTest::refusalInTheTray()
{
    QFETCH(QStringList, script);
    QFETCH(QString, failure);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    Watch &watch = *session.window.watch();
    // Failures go to the tray here and not to a box, which the last check relies on.
    watch.UseTray();
    session.window.MAutomatico->trigger();

    // One round of checks; the failure lands in the tray's tooltip instead of in a box.
    watch.StartRound();

    // The tooltip holds a first line, then the account's line with the failure text appended
    // unchanged, tag included.
    const QString toolTip = QStringLiteral("Tallybox\nprincipale: ") + failure;
    QTRY_COMPARE(watch.tray()->icon().toolTip(), toolTip);
    // What a tooltip shows where Qt draws it: its guess at the format.
    QVERIFY(!Qt::mightBeRichText(toolTip));
    // A failure in a round from the tray must raise no box.
    QVERIFY(session.modals.boxes().isEmpty());
}

void PlainTextTest::messageInTheNotification()
{
    FakeNotifications notifications;
    QVERIFY(notifications.registerOnBus());
    // The first round learns what is there; the second finds one message new.
    const QStringList uidl = {"C: UIDL", "S: +OK", "S: 1 id1"};
    // The first round ends with QUIT; X closes the connection from the server's side.
    const QStringList quit = {"C: QUIT", "S: +OK", "X"};
    // A marks where the second round's connection begins. That round lists id2 as well, and
    // fetches only its headers with TOP 2 0.
    ScriptedPop3Server server(LoggedIn + uidl + QStringList{"S: ."} + quit + QStringList{"A"} + LoggedIn + uidl
                              + QStringList{"S: 2 id2", "S: .", "C: TOP 2 0", "S: +OK",
                                            "S: From: " + Encoded("<a href=\"http://example.invalid/\">Banca</a>"),
                                            "S: Subject: " + Encoded(QStringLiteral("pay\u2060pal <b>urgente</b>")),
                                            "S:", "S: ."}
                              + quit);
    SessionFixture session(server.port());
    Watch &watch = *session.window.watch();
    watch.UseTray();
    session.window.MAutomatico->trigger();

    watch.StartRound();
    // The second round must wait until the first has finished, so that it starts from the ids the
    // first one stored.
    QTRY_VERIFY(!watch.activeAccount()->check().Running());
    watch.StartRound();

    QTRY_COMPARE(notifications.shown.size(), 1);
    // Markup in the notification body is escaped into entities, so both tags show as written. The
    // U+2060 hidden inside the subject becomes U+FFFD.
    QCOMPARE(notifications.shown.first().body,
             QStringLiteral("&lt;a href=&quot;http://example.invalid/&quot;&gt;Banca&lt;/a&gt;: "
                            "pay\uFFFDpal &lt;b&gt;urgente&lt;/b&gt;"));
    // The server saw every command it expected, in order, and nothing else.
    QVERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void PlainTextTest::messageInTheRowToolTip()
{
    // Bold tags around the name, followed by an address in angle brackets, which must survive as
    // text as well.
    const QString from = QStringLiteral("<b>Banca</b> <banca@example.invalid>");
    ScriptedPop3Server server(LoggedIn + QStringList{"C: LIST", "S: +OK", "S: 1 1000", "S: .", "C: TOP 1 0", "S: +OK",
                                                     "S: From: " + from, "S: Subject: " + Link, "S:", "S: ."});
    SessionFixture session(server.port());
    session.check();
    QTreeWidget *list = session.window.lvMessaggi;
    QCOMPARE(list->topLevelItemCount(), 1);
    // Forces layout so that visualItemRect returns the row's real rectangle before the hover
    // below.
    list->doItemsLayout();
    // Column 3's tooltip as stored in the item; it must contain the subject with its tag as
    // written.
    const QString plain = list->topLevelItem(0)->data(3, Qt::ToolTipRole).toString();
    QVERIFY(plain.contains(QStringLiteral("Oggetto: ") + Link));

    // A ToolTip help event at the row's centre makes the view show the item's tooltip the way a
    // hovering mouse would.
    const QPoint inRow = list->visualItemRect(list->topLevelItem(0)).center();
    QHelpEvent hover(QEvent::ToolTip, inRow, list->viewport()->mapToGlobal(inRow));
    QApplication::sendEvent(list->viewport(), &hover);

    QTRY_VERIFY(QToolTip::isVisible());
    // What QToolTip actually displays, read back as rich text. It must equal the stored text and
    // contain no anchor.
    const auto [shown, link] = Rendered(QToolTip::text());
    QCOMPARE(shown, plain);
    QVERIFY(!link);
    // Hidden here so that the tooltip does not stay visible once this test has ended.
    QToolTip::hideText();
}

QTEST_MAIN(PlainTextTest)
#include "tst_plaintext.moc"
