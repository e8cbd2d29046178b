/*
 * Exercises MailSocket directly against a ScriptedPop3Server: connection setup and its result
 * codes, line framing on reading, write ordering, the line length limit, and the implicit TLS port
 * test. A Recorder wires the socket's signals and a LineReaderFunction into a single event list.
 * Line notifications carry a byte count, and Read hands the line over inside that notification
 * only. Handlers may Disconnect or Connect again from within a notification, and several tests
 * check that delivery then stops cleanly. Tests end by checking that the socket is no longer open.
 */
#include "linereaderfunction.h"
#include "scriptedpop3server.h"
#include "session/mailsocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>

namespace {

const QString ConnectedEvent = QStringLiteral("<connected>");
const QString ClosedEvent = QStringLiteral("<closed>");
const QString FailedEvent = QStringLiteral("<failed>");

// Uses a MailSocket the way the session does: reads each line inside its
// notification into a variable holding older text, and disconnects when told
// that the connection closed.
struct Recorder {
    // Signals are connected with the socket as context, so these lambdas are dropped together with
    // the socket.
    explicit Recorder(MailSocket &socket)
        : socket(socket)
    {
        QObject::connect(&socket, &MailSocket::Connected, &socket, [this] { events << ConnectedEvent; });
        QObject::connect(&socket, &MailSocket::ConnectFailed, &socket, [this] { events << FailedEvent; });
        QObject::connect(&socket, &MailSocket::Closed, &socket, [this] {
            events << ClosedEvent;
            // Answering Closed with Disconnect mirrors the session. Tests that expect Closed
            // exactly once rely on this not triggering a second Closed.
            this->socket.Disconnect();
        });
    }

    int connectTo(const ScriptedPop3Server &server)
    {
        socket.setHost(QStringLiteral("127.0.0.1"));
        socket.setPort(QString::number(server.port()));
        return socket.Connect();
    }

    // Markers start with '<' and are skipped. What remains are the delivered lines, which are
    // compared with the byte counts announced for them.
    QList<int> lineLengths() const
    {
        QList<int> lengths;
        for (const QString &event : events) {
            if (!event.startsWith(u'<'))
                lengths << int(event.size());
        }
        return lengths;
    }

    // socket is declared before reader, so the reference is already bound when reader's
    // initializer captures this and uses it.
    MailSocket &socket;
    QStringList events;
    QList<int> counts;
    std::function<void()> onLine;
    LineReaderFunction reader{socket, [this](int byteCount) {
                                  // The buffer starts with unrelated text, so any leftover in a
                                  // result would show that Read appended instead of replacing.
                                  QString line = QStringLiteral("older text");
                                  socket.Read(line, byteCount);
                                  events << line;
                                  counts << byteCount;
                                  if (onLine)
                                      onLine();
                              }};
};

QString Repeated(char c, int count)
{
    return QString(count, QChar::fromLatin1(c));
}

// What a read gives when no line is being announced.
QString ReadOutsideNotification(MailSocket &socket)
{
    // Outside a notification, Read must empty the buffer. The tests expect an empty string here,
    // not "old text".
    QString buffer = QStringLiteral("old text");
    socket.Read(buffer, 10);
    return buffer;
}

} // namespace

class TestMailSocket : public QObject
{
    Q_OBJECT

private slots:
    void deliversOneWholeLinePerNotification_data();
    void deliversOneWholeLinePerNotification();
    void handlerEndingTheConnectionStopsDelivery_data();
    void handlerEndingTheConnectionStopsDelivery();
    void lineIsReadOncePerNotification();
    void lineInPlaceIsTheLineAsRead();
    void writesArriveExactlyAndDisconnectSendsThemFirst();
    void connectRejectsAtOnce_data();
    void connectRejectsAtOnce();
    void connectFailsLater_data();
    void connectFailsLater();
    void overlongLineClosesTheConnection_data();
    void overlongLineClosesTheConnection();
    void disconnectWhenClosedIsHarmless();
    void implicitTlsPort_data();
    void implicitTlsPort();
};

void TestMailSocket::deliversOneWholeLinePerNotification_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one line") << QStringList{"S: +OK ready"} << QStringList{"+OK ready\r\n"};
    QTest::newRow("two lines in one segment")
        << QStringList{"R: +OK 2 messages\r\n1 120\r\n"} << QStringList{"+OK 2 messages\r\n", "1 120\r\n"};
    // Framing waits across pauses in the data. A line arrives only once its end is present, even
    // if it was split over three segments.
    QTest::newRow("line split in three segments")
        << QStringList{"R: +OK sp", "P: 100", "R: lit li", "P: 100", "R: ne\r\n"}
        << QStringList{"+OK split line\r\n"};
    // A CR at the end of one segment must not end the line on its own. The LF in the next segment
    // completes it.
    QTest::newRow("CR ends one segment, LF starts the next")
        << QStringList{"R: +OK one\r", "P: 100", "R: \n.\r\n"} << QStringList{"+OK one\r\n", ".\r\n"};
    QTest::newRow("lone CR stays inside the line") << QStringList{"R: a\rb\r\n"} << QStringList{"a\rb\r\n"};
    // Some servers end lines with LF alone; the reader still gets CR LF.
    QTest::newRow("bare LF ends a line")
        << QStringList{"R: +OK\n1 120\n.\r\n"} << QStringList{"+OK\r\n", "1 120\r\n", ".\r\n"};
    // Each byte becomes the code point of the same value, so a line's QString length equals its
    // byte count, as lineLengths requires.
    QTest::newRow("bytes 0x80 to 0xFF as Latin-1")
        << QStringList{"R: \\x80\\xe9\\xff\r\n"} << QStringList{QStringLiteral("\u0080\u00e9\u00ff\r\n")};
    QTest::newRow("empty line") << QStringList{"S:", "S: ."} << QStringList{"\r\n", ".\r\n"};
    // The unterminated text before the close is never delivered. Closed follows the last complete
    // line.
    QTest::newRow("unterminated tail dropped at close")
        << QStringList{"S: +OK bye", "R: half a li"} << QStringList{"+OK bye\r\n"};

    QString batch;
    QStringList batchLines;
    // Three hundred lines sent in one write must each get their own notification before Closed,
    // even with the close right behind them.
    for (int number = 1; number <= 300; ++number) {
        batchLines << QStringLiteral("%1 %2\r\n").arg(number).arg(number * 1000);
        batch += batchLines.last();
    }
    QTest::newRow("many lines in one write, then close") << QStringList{"R: " + batch} << batchLines;
}

// Every case ends with the server closing: Closed must come once, after the
// last complete line.
void TestMailSocket::deliversOneWholeLinePerNotification()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    ScriptedPop3Server server(steps + QStringList{"X"});
    MailSocket socket;
    Recorder recorder(socket);

    QCOMPARE(recorder.connectTo(server), MailSocket::ConnectStarted);
    QTRY_VERIFY(recorder.events.contains(ClosedEvent));

    QCOMPARE(recorder.events, QStringList{ConnectedEvent} + lines + QStringList{ClosedEvent});
    // Each announced byte count matches its line's length including CR LF. For example, "+OK
    // ready\r\n" is announced as 11.
    QCOMPARE(recorder.counts, recorder.lineLengths());
    QCOMPARE(ReadOutsideNotification(socket), QString());
    QVERIFY(!socket.isOpen());
    QCOMPARE(server.errors(), QStringList());
}

void TestMailSocket::handlerEndingTheConnectionStopsDelivery_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<QStringList>("steps");

    const QString threeLines = QStringLiteral("R: +OK\r\nsecond\r\nthird\r\n");
    QTest::newRow("handler disconnects") << false << QStringList{threeLines, "E"};
    QTest::newRow("handler connects anew") << true << QStringList{threeLines, "E", "A", "S: +OK again", "E"};
}

void TestMailSocket::handlerEndingTheConnectionStopsDelivery()
{
    QFETCH(bool, reconnect);
    QFETCH(QStringList, steps);
    ScriptedPop3Server server(steps);
    MailSocket socket;
    Recorder recorder(socket);
    recorder.onLine = [&] {
        // Only the first line triggers the action. The early return keeps the handler from acting
        // again on a later connection's line.
        if (recorder.counts.size() > 1)
            return;
        if (reconnect)
            QCOMPARE(socket.Connect(), MailSocket::ConnectStarted);
        else
            socket.Disconnect();
    };

    recorder.connectTo(server);
    // The server sees the client close, and no Closed event is expected, because the close came
    // from this side.
    QTRY_VERIFY(server.clientHasClosed());

    QStringList expected{ConnectedEvent, "+OK\r\n"};
    if (reconnect) {
        QTRY_COMPARE(recorder.events.size(), 4);
        expected << ConnectedEvent << "+OK again\r\n";
        // The handler's reconnect left a connection open. Closing it lets the script's final step
        // complete.
        socket.Disconnect();
    }
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(recorder.events, expected);
    QCOMPARE(server.errors(), QStringList());
}

// Where a line ended in CR LF its bytes in the buffer are the line Read
// gives; a bare LF leaves nothing in place, and Read adds the CR.
void TestMailSocket::lineInPlaceIsTheLineAsRead()
{
    ScriptedPop3Server server({"R: +OK \\xe9t\\xe9\r\nbare\n.\r\n", "X"});
    MailSocket socket;
    QStringList inPlace;
    QStringList read;
    QObject::connect(&socket, &MailSocket::Closed, &socket, [&] { socket.Disconnect(); });
    const LineReaderFunction reader(socket, [&](int byteCount) {
        inPlace << QString(socket.LineInPlace());
        QString line;
        socket.Read(line, byteCount);
        read << line;
    });
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(QString::number(server.port()));

    QCOMPARE(socket.Connect(), MailSocket::ConnectStarted);
    QTRY_COMPARE(read, (QStringList{QStringLiteral("+OK \u00e9t\u00e9\r\n"), "bare\r\n", ".\r\n"}));
    // A bare LF leaves LineInPlace empty, so code that reads the buffer directly must fall back to
    // Read for such lines.
    QCOMPARE(inPlace, (QStringList{read.at(0), QString(), read.at(2)}));
}

// The line is handed over once: a second Read in the same notification finds
// nothing, and a reader keeps no trace of an older, longer line.
void TestMailSocket::lineIsReadOncePerNotification()
{
    ScriptedPop3Server server({"R: +OK a longer first line\r\nshort\r\n", "X"});
    MailSocket socket;
    QString line = QStringLiteral("older text");
    QStringList lines;
    QStringList secondReads;
    QObject::connect(&socket, &MailSocket::Closed, &socket, [&] { socket.Disconnect(); });
    const LineReaderFunction reader(socket, [&](int byteCount) {
        // The same variable is reused. "short\r\n" replaces the longer earlier text entirely
        // instead of overwriting only its start.
        socket.Read(line, byteCount);
        lines << line;
        QString again = QStringLiteral("not read");
        // A second Read in the same notification returns an empty string, not a copy of the line.
        socket.Read(again, byteCount);
        secondReads << again;
    });
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(QString::number(server.port()));

    QCOMPARE(socket.Connect(), MailSocket::ConnectStarted);
    QTRY_COMPARE(lines, (QStringList{"+OK a longer first line\r\n", "short\r\n"}));
    QCOMPARE(secondReads, (QStringList{QString(), QString()}));
}

void TestMailSocket::writesArriveExactlyAndDisconnectSendsThemFirst()
{
    const QString password = QStringLiteral(" s\u00e9cret ");
    ScriptedPop3Server server({"S: +OK", "C: USER bob", "C: PASS" + password, "C: LIST", "C: QUIT", "E"});
    MailSocket socket;
    Recorder recorder(socket);
    // The blanks around the host and the port are accepted, as they would come from text boxes.
    socket.setHost(QStringLiteral(" 127.0.0.1 "));
    // As typed in a text box, blanks around the number included.
    socket.setPort(QStringLiteral(" %1 ").arg(server.port()));

    QCOMPARE(socket.Connect(), MailSocket::ConnectStarted);
    QTRY_VERIFY(socket.isOpen());
    socket.Write(QStringLiteral("USER bob\r\n"));
    socket.Write("PASS" + password + "\r\n");
    // Partial writes join on the wire, so "LI" followed by "ST\r\n" reaches the server as one LIST
    // line.
    socket.Write(QStringLiteral("LI"));
    socket.Write(QStringLiteral("ST\r\n"));
    socket.Write(QStringLiteral("QUIT\r\n"));
    // Disconnect right after the writes must still let all of them reach the server before the
    // close.
    socket.Disconnect();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.received(), QStringList({"USER bob", "PASS" + password, "LIST", "QUIT"}));
    // A close requested by the client does not emit Closed.
    QVERIFY(!recorder.events.contains(ClosedEvent));
    QVERIFY(!socket.isOpen());
}

void TestMailSocket::connectRejectsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("result");

    QTest::newRow("empty host") << "" << "110" << MailSocket::NoHost;
    QTest::newRow("blank host") << "   " << "110" << MailSocket::NoHost;
    QTest::newRow("port not a number") << "127.0.0.1" << "abc" << MailSocket::InvalidPort;
    QTest::newRow("empty port") << "127.0.0.1" << "" << MailSocket::InvalidPort;
    // Ports must be plain decimal from 1 to 65535. Zero, negative, hexadecimal and too-large
    // values are all rejected, as is a blank inside the number.
    QTest::newRow("port 0") << "127.0.0.1" << "0" << MailSocket::InvalidPort;
    QTest::newRow("port 70000") << "127.0.0.1" << "70000" << MailSocket::InvalidPort;
    QTest::newRow("negative port") << "127.0.0.1" << "-110" << MailSocket::InvalidPort;
    QTest::newRow("blank inside port") << "127.0.0.1" << "1 10" << MailSocket::InvalidPort;
    QTest::newRow("hexadecimal port") << "127.0.0.1" << "0x6e" << MailSocket::InvalidPort;
}

void TestMailSocket::connectRejectsAtOnce()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, result);
    MailSocket socket;
    Recorder recorder(socket);
    socket.setHost(host);
    socket.setPort(port);

    QCOMPARE(socket.Connect(), result);
    // Running the event loop once confirms that a rejected Connect emits no signal later either.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.events, QStringList());
    QVERIFY(!socket.isOpen());
}

void TestMailSocket::connectFailsLater_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refusedPort = QString::number(closed.serverPort());
    closed.close();
    QTest::newRow("refused port") << "127.0.0.1" << refusedPort;
    // The .invalid name never resolves. The 20 s wait below allows time for the lookup to fail.
    QTest::newRow("unknown host") << "no-such-host.invalid" << "110";
}

void TestMailSocket::connectFailsLater()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    MailSocket socket;
    Recorder recorder(socket);
    socket.setHost(host);
    socket.setPort(port);

    QCOMPARE(socket.Connect(), MailSocket::ConnectStarted);
    // Events are checked immediately, because ConnectFailed must be queued and never emitted
    // inside Connect.
    QCOMPARE(recorder.events, QStringList()); // never before Connect has returned
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{FailedEvent}, 20000);
    QVERIFY(!socket.isOpen());
}

void TestMailSocket::overlongLineClosesTheConnection_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("lines");

    // MaxLineBytes counts the CR LF. A line of MaxLineBytes minus 2 characters plus CR LF is
    // exactly at the limit and is delivered.
    const QString longest = Repeated('a', MailSocket::MaxLineBytes - 2) + "\r\n";
    QTest::newRow("line at the limit is delivered")
        << QStringList{"S: +OK", "R: " + longest, "X"} << QStringList{"+OK\r\n", longest};
    // One byte over the limit closes the connection. Closed is emitted and the line is never
    // handed to the reader.
    QTest::newRow("terminated line one byte over")
        << QStringList{"S: +OK", "R: " + Repeated('a', MailSocket::MaxLineBytes - 1) + "\r\n", "E"}
        << QStringList{"+OK\r\n"};
    // The limit applies before any line end arrives, so an endless run closes the connection
    // without waiting for data that never comes.
    QTest::newRow("line that never ends")
        << QStringList{"S: +OK", "R: " + Repeated('a', MailSocket::MaxLineBytes + 5000), "E"}
        << QStringList{"+OK\r\n"};
}

void TestMailSocket::overlongLineClosesTheConnection()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, lines);
    ScriptedPop3Server server(steps);
    MailSocket socket;
    Recorder recorder(socket);

    recorder.connectTo(server);
    QTRY_VERIFY(recorder.events.contains(ClosedEvent));
    // The server script ends by waiting for the client to close, so this confirms the socket
    // really dropped the connection itself.
    QTRY_VERIFY(server.scriptDone());

    QCOMPARE(recorder.events, QStringList{ConnectedEvent} + lines + QStringList{ClosedEvent});
    QVERIFY(!socket.isOpen());
}

void TestMailSocket::disconnectWhenClosedIsHarmless()
{
    MailSocket socket;
    Recorder recorder(socket);
    QCOMPARE(socket.objectName(), QStringLiteral("MailSocket"));

    // Disconnecting twice and writing with no connection must produce no signals and must not open
    // anything.
    socket.Disconnect();
    socket.Disconnect();
    socket.Write(QStringLiteral("QUIT\r\n"));
    QCoreApplication::processEvents();

    QCOMPARE(recorder.events, QStringList());
    QCOMPARE(ReadOutsideNotification(socket), QString());
    QVERIFY(!socket.isOpen());
}

void TestMailSocket::implicitTlsPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("implicit");

    QTest::newRow("995") << "995" << true;
    QTest::newRow("995 with blanks around") << " 995 " << true;
    // The port is compared as a number after trimming. Therefore "0995" and " 995 " match 995,
    // while "9950" and a non-numeric name do not.
    QTest::newRow("995 with a leading zero") << "0995" << true;
    QTest::newRow("110") << "110" << false;
    QTest::newRow("9950") << "9950" << false;
    QTest::newRow("not a port") << "pop3s" << false;
}

void TestMailSocket::implicitTlsPort()
{
    QFETCH(QString, port);
    QFETCH(bool, implicit);
    MailSocket socket;
    QCOMPARE(socket.UsesImplicitTls(port), implicit);
    // setImplicitTlsPort replaces the port the check compares against, so 110 now matches and 995
    // no longer does.
    socket.setImplicitTlsPort(110);
    QCOMPARE(socket.UsesImplicitTls(QStringLiteral("110")), true);
    QCOMPARE(socket.UsesImplicitTls(QStringLiteral("995")), false);
}

QTEST_MAIN(TestMailSocket)
#include "tst_mailsocket.moc"
