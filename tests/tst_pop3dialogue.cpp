// The reply-matching core on its own: a MailSocket feeds it the scripted
// server's lines, and each case reads like a transcript.
#include "linereaderfunction.h"
#include "scriptedpop3server.h"
#include "session/mailsocket.h"
#include "session/pop3dialogue.h"

#include <QTest>

namespace {

using Fault = Pop3Dialogue::Fault;

// Shapes by a letter, so a case can name its commands in one string:
// "1" one line, "M" multi-line kept whole, "L" a LIST (ends on any dot),
// "C" multi-line of at most 64 characters, "T" a preview cut at 64 characters,
// "N" a listing of at most three lines.
ReplyShape Shape(QChar letter)
{
    // Any letter not listed, "1" included, gives the one-line shape.
    switch (letter.unicode()) {
    case 'M':
        return ReplyShape::MultiLine(1024 * 1024);
    // Same budget as "M" plus endsOnAnyDot, so a listing line such as ".fine" ends the reply.
    case 'L': {
        ReplyShape shape = ReplyShape::MultiLine(1024 * 1024);
        shape.endsOnAnyDot = true;
        return shape;
    }
    case 'C':
        // In the CAPA row, "+OK" and forty x's fit, and forty y's more pass 64 whether or not line
        // ends count, so the y line is the fault line.
        return ReplyShape::MultiLine(64);
    case 'T':
        // Same budget, but overflow truncates, so the preview test expects a cut text and no
        // fault.
        return ReplyShape::MultiLine(64, 0, ReplyShape::Overflow::Truncate);
    case 'N':
        // The three lines include the status: "+OK", "1 1" and "2 2" fit, and "3 3" breaks the
        // limit.
        return ReplyShape::MultiLine(1024, 3);
    default:
        return ReplyShape::OneLine();
    }
}

// The dialogue over a real socket, as the session engine drives it.
struct Harness {
    // Begin runs before Connect, so the greeting's handle exists before the server's first line
    // can be read.
    explicit Harness(const ScriptedPop3Server &server)
    {
        QObject::connect(&socket, &MailSocket::Closed, &socket, [this] { closed = true; });
        socket.setHost(QStringLiteral("127.0.0.1"));
        socket.setPort(QString::number(server.port()));
        greeting = dialogue.Begin();
        socket.Connect();
    }

    // What became of a command: its status line once complete, and how many
    // lines its kept text holds; "…" while still due.
    static QString Summary(const CommandHandle &command)
    {
        // Also stays "…" when a reply broke the dialogue before completing it.
        if (!command->complete)
            return QStringLiteral("…");
        if (command->text.isEmpty())
            return command->status.trimmed();
        // Kept text includes the status line and closing dot: "+OK", "From: x", a blank line and
        // "." give "+OK|4", while "-ERR" to TOP keeps only its status and gives "|1".
        return command->status.trimmed() + u'|' + QString::number(command->text.count(QStringLiteral("\r\n")));
    }

    MailSocket socket;
    // socket is declared first, so it is built before the dialogue whose writer uses it.
    Pop3Dialogue dialogue{[this](const QString &command) { socket.Write(command); }};
    CommandHandle greeting;
    QString line;
    bool closed = false;
    // Straight from the socket's buffer where the line ended in CR LF, as
    // text where the socket had to add it.
    LineReaderFunction reader{socket, [this](int byteCount) {
                                  // Each ready line reaches the dialogue once, either as a view
                                  // into the socket's buffer or copied into line.
                                  const QLatin1StringView inPlace = socket.LineInPlace();
                                  if (!inPlace.isEmpty())
                                      return dialogue.Take(inPlace);
                                  socket.Read(line, byteCount);
                                  dialogue.Take(line);
                              }};
};

} // namespace

class Pop3DialogueTest : public QObject {
    Q_OBJECT
private slots:
    void repliesBelongToTheirCommands_data();
    void repliesBelongToTheirCommands();
    void listLinesGoToTheirSink();
    void previewIsCutAtItsBudget();
    void nothingIsSentOnceBroken();
};

// Each row is one session: the server's script, the commands with their shape letters, one Summary
// per command, and the final fault and faultLine.
void Pop3DialogueTest::repliesBelongToTheirCommands_data()
{
    // Commands go out together once the greeting is in, as with PIPELINING;
    // "COMMAND/shape" each.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("outcome"); // one Summary per command
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("faultLine");

    const QStringList hello{"S: +OK ciao"};
    const int none = int(Fault::None);
    const int unexpected = int(Fault::UnexpectedLine);
    const int tooLong = int(Fault::ReplyTooLong);

    // The second TOP gets "-ERR", which ends that reply at its status line with no dot awaited.
    QTest::newRow("one-line and multi-line in order")
        << hello + QStringList{"C: USER a", "C: TOP 1 0", "C: TOP 2 0", "S: +OK", "S: +OK", "S: From: x", "S:",
                               "S: .", "S: -ERR no such message"}
        << QStringList{"USER a/1", "TOP 1 0/M", "TOP 2 0/M"}
        << QStringList{"+OK", "+OK|4", "-ERR no such message|1"} << none << "";
    // Both replies come in one read and must be cut at each dot, three lines apiece.
    QTest::newRow("all replies in one segment")
        << hello + QStringList{"C: TOP 1 0", "C: TOP 2 0", "R: +OK\r\nA: 1\r\n.\r\n+OK\r\nB: 2\r\n.\r\n"}
        << QStringList{"TOP 1 0/M", "TOP 2 0/M"} << QStringList{"+OK|3", "+OK|3"} << none << "";
    // The status is split inside "+OK" and the last dot from its line end, so the reply stays open
    // until that CR LF arrives.
    QTest::newRow("reply split across reads")
        << hello + QStringList{"C: TOP 1 0", "R: +O", "P: 50", "R: K\r\nSubj", "P: 50", "R: ect: x\r\n.", "P: 50",
                               "R: \r\n"}
        << QStringList{"TOP 1 0/M"} << QStringList{"+OK|3"} << none << "";
    // Only a line that is exactly a dot ends the reply; "..", ". " and " ." are content, five
    // lines with status and dot.
    QTest::newRow("stuffed and blank-dotted lines are content")
        << hello + QStringList{"C: TOP 1 0", "S: +OK", "S: ..", "S: . ", "S:  .", "S: ."}
        << QStringList{"TOP 1 0/M"} << QStringList{"+OK|5"} << none << "";
    QTest::newRow("a listing ends on any line that begins with a dot")
        << hello + QStringList{"C: LIST", "S: +OK", "S: 1 120", "S: .fine"} << QStringList{"LIST/L"}
        << QStringList{"+OK|3"} << none << "";
    // Summary counts CR LF pairs, so "+OK|3" shows that bare-LF lines were still split and kept
    // with CR LF.
    QTest::newRow("bare LF line ends")
        << hello + QStringList{"C: TOP 1 0", "R: +OK\nA: 1\n.\n"} << QStringList{"TOP 1 0/M"}
        << QStringList{"+OK|3"} << none << "";

    // A line with no command due gives UnexpectedLine; faultLine keeps its line end, and the
    // earlier reply keeps its outcome.
    QTest::newRow("stray line while idle")
        << hello + QStringList{"C: USER a", "S: +OK", "S: -ERR stray line"} << QStringList{"USER a/1"}
        << QStringList{"+OK"} << unexpected << "-ERR stray line\r\n";
    // Caught even when it shares a read with the reply before it.
    QTest::newRow("stray line after a complete TOP, same segment")
        << hello + QStringList{"C: TOP 1 0", "R: +OK\r\nA: 1\r\n.\r\n-ERR stray line\r\n"} << QStringList{"TOP 1 0/M"}
        << QStringList{"+OK|3"} << unexpected << "-ERR stray line\r\n";
    QTest::newRow("two lines to a one-line command")
        << hello + QStringList{"C: DELE 1", "R: -ERR message is locked\r\n+OK\r\n"} << QStringList{"DELE 1/1"}
        << QStringList{"-ERR message is locked"} << unexpected << "+OK\r\n";
    // Only a reply out of step with its command opens with anything else.
    QTest::newRow("status neither + nor - breaks at once")
        << hello + QStringList{"C: TOP 1 0", "C: NOOP", "S: OK boh", "S: +OK"} << QStringList{"TOP 1 0/M", "NOOP/1"}
        << QStringList{"…", "…"} << unexpected << "OK boh\r\n";
    QTest::newRow("a lone dot for a status line")
        << hello + QStringList{"C: USER a", "S: ."} << QStringList{"USER a/1"} << QStringList{"…"} << unexpected
        << ".\r\n";
    // No greeting row here: the greeting takes the first line, and the second has no command to
    // answer.
    QTest::newRow("line before the greeting's turn is over")
        << QStringList{"R: +OK ciao\r\n+OK di nuovo\r\n"} << QStringList{} << QStringList{} << unexpected
        << "+OK di nuovo\r\n";

    QTest::newRow("multi-line reply over its budget")
        << hello + QStringList{"C: CAPA", "S: +OK", "S: " + QString(40, u'x'), "S: " + QString(40, u'y'), "S: ."}
        << QStringList{"CAPA/C"} << QStringList{"…"} << tooLong << "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n";
    QTest::newRow("listing over its lines")
        << hello + QStringList{"C: LIST", "S: +OK", "S: 1 1", "S: 2 2", "S: 3 3", "S: ."} << QStringList{"LIST/N"}
        << QStringList{"…"} << tooLong << "3 3\r\n";
}

void Pop3DialogueTest::repliesBelongToTheirCommands()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, outcome);
    QFETCH(int, fault);
    QFETCH(QString, faultLine);
    ScriptedPop3Server server(script);
    Harness harness(server);

    // The greeting-only row breaks here, so a broken dialogue also ends the wait.
    QTRY_VERIFY(harness.greeting->complete || harness.dialogue.broken());
    QList<CommandHandle> sent;
    for (const QString &command : commands) {
        // The last slash splits off the shape letter, so a command may itself contain slashes.
        const qsizetype slash = command.lastIndexOf(u'/');
        // Every command goes out before any reply is read, as pipelined commands would.
        sent << harness.dialogue.Send(command.left(slash) + QStringLiteral("\r\n"), Shape(command.at(slash + 1)));
    }
    QTRY_VERIFY(server.scriptDone() || !server.errors().isEmpty());
    // Whatever the server sent has been read by now.
    QTRY_VERIFY(harness.dialogue.InFlight() == 0 || harness.dialogue.broken());
    // Gives a stray line after the last reply time to be read before the checks.
    QTest::qWait(50);

    QCOMPARE(server.errors(), QStringList());
    QStringList summaries;
    for (const CommandHandle &command : sent)
        summaries << Harness::Summary(command);
    QCOMPARE(summaries, outcome);
    QCOMPARE(int(harness.dialogue.fault()), fault);
    QCOMPARE(harness.dialogue.faultLine(), faultLine);
}

void Pop3DialogueTest::listLinesGoToTheirSink()
{
    ScriptedPop3Server server({"S: +OK", "C: LIST", "C: TOP 1 0", "R: +OK 2\r\n1 120\r\n2 340\r\n.\r\n+OK\r\n.\r\n"});
    Harness harness(server);
    QTRY_VERIFY(harness.greeting->complete);
    ReplyShape listing = Shape(u'L');
    // With keepText off, data lines go to onDataLine instead of text; the status is still kept.
    listing.keepText = false;
    const CommandHandle list = harness.dialogue.Send(QStringLiteral("LIST\r\n"), listing);
    QStringList entries;
    // Set after Send, yet in time: replies are read from the event loop that QTRY_VERIFY runs.
    list->onDataLine = [&entries](const QString &line) { entries << line; };
    bool topCompleteFirst = false;
    list->onComplete = [&](const Pop3Command &) { topCompleteFirst = harness.dialogue.InFlight() == 0; };
    const CommandHandle top = harness.dialogue.Send(QStringLiteral("TOP 1 0\r\n"), Shape(u'M'));

    QTRY_VERIFY(top->complete);

    // The sink gets data lines with their CR LF, but neither the status nor the closing dot.
    QCOMPARE(entries, (QStringList{"1 120\r\n", "2 340\r\n"}));
    QCOMPARE(list->text, QString());
    QCOMPARE(list->status, QStringLiteral("+OK 2\r\n"));
    // The listing was complete before the TOP reply's first line was read.
    QVERIFY(!topCompleteFirst);
    QCOMPARE(top->text, QStringLiteral("+OK\r\n.\r\n"));
}

void Pop3DialogueTest::previewIsCutAtItsBudget()
{
    // Whole lines up to 64 characters, then a mark; the rest is read and dropped.
    QStringList script{"S: +OK", "C: TOP 1 100", "C: NOOP", "S: +OK"};
    for (int line = 0; line < 40; ++line)
        script << QStringLiteral("S: riga %1 del messaggio").arg(line, 2, 10, QChar(u'0'));
    script << "S: ." << "S: +OK";
    ScriptedPop3Server server(script);
    Harness harness(server);
    QTRY_VERIFY(harness.greeting->complete);

    // "+OK" and two 23-character lines make 51 characters; a third would reach 74, past 64, so two
    // lines are kept before the mark.
    const CommandHandle preview = harness.dialogue.Send(QStringLiteral("TOP 1 100\r\n"), Shape(u'T'));
    // NOOP's reply follows the dropped lines, so its completion shows the preview was read to its
    // dot with nothing spilled into NOOP.
    const CommandHandle noop = harness.dialogue.Send(QStringLiteral("NOOP\r\n"));
    QTRY_VERIFY(noop->complete);

    QVERIFY(preview->truncated);
    QCOMPARE(preview->text,
             QStringLiteral("+OK\r\nriga 00 del messaggio\r\nriga 01 del messaggio\r\n[...]\r\n.\r\n"));
    QVERIFY(!harness.dialogue.broken());
}

void Pop3DialogueTest::nothingIsSentOnceBroken()
{
    // The stray "-ERR" right after the greeting breaks the dialogue before any command.
    ScriptedPop3Server server({"S: +OK", "S: -ERR stray", "P: 300", "E"});
    Harness harness(server);
    QTRY_VERIFY(harness.dialogue.broken());

    // Sent after the break; received() stays empty below, so nothing was written and DELE never
    // completes.
    const CommandHandle dele = harness.dialogue.Send(QStringLiteral("DELE 1\r\n"));
    QTest::qWait(100);
    harness.socket.Disconnect();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.received(), QStringList());
    QVERIFY(!dele->complete);
}

QTEST_MAIN(Pop3DialogueTest)
#include "tst_pop3dialogue.moc"
