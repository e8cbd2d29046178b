/*
 * Checks that the scripted POP3 server judges its client correctly. Each row gives a script, the
 * lines a real MailSocket client sends, whether the client then disconnects, and the one error the
 * server should report, or none. The test writes every line at once and then waits for one of two
 * outcomes: scriptDone() with no errors, or exactly the expected error with the script unfinished.
 * In every row, received() must still hold all the client's lines, including the ones that broke
 * the script.
 */
#include "scriptedpop3server.h"
#include "session/mailsocket.h"

#include <QTest>

// Later tests trust errors() and scriptDone() to notice a client that strays
// from the script; these cases make sure they do.
class TestScriptedPop3Server : public QObject
{
    Q_OBJECT

private slots:
    void judgesTheClient_data();
    void judgesTheClient();
};

void TestScriptedPop3Server::judgesTheClient_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("clientLines");
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<QString>("error");

    // The client sends USER bob and then closes, which meets the E step. The "got ... instead of a
    // close" row shows that E waits for a close.
    QTest::newRow("follows the script")
        << QStringList{"S: +OK", "C: USER bob", "E"} << QStringList{"USER bob"} << true << QString();
    // Steps are counted from 1, and the error quotes the step's own text beside what the client
    // actually sent.
    QTest::newRow("different line")
        << QStringList{"C: USER bob", "E"} << QStringList{"USER bo"} << false
        << QStringLiteral("step 1 (C: USER bob): got \"USER bo\"");
    QTest::newRow("line where a close is expected")
        << QStringList{"E"} << QStringList{"QUIT"} << false << QStringLiteral("step 1 (E): got \"QUIT\" instead of a close");
    QTest::newRow("close where a line is expected")
        << QStringList{"C: QUIT"} << QStringList() << true
        << QStringLiteral("step 1 (C: QUIT): the client closed the connection");
    // PASS sent before USER's reply: read from the buffer later, it would pass for a client that waited.
    QTest::newRow("line sent before the reply it follows")
        << QStringList{"C: USER bob", "S: +OK", "C: PASS x"} << QStringList{"USER bob", "PASS x"} << false
        << QStringLiteral("step 2 (S: +OK): got \"PASS x\" before the reply");
    // Both commands arrive before either reply, and this is accepted because the script itself
    // expects both lines before it answers.
    QTest::newRow("lines sent together, written together")
        << QStringList{"C: USER bob", "C: PASS x", "S: +OK", "S: +OK"} << QStringList{"USER bob", "PASS x"} << false
        << QString();
    // A line that arrives once every step is used is reported against the step after the last one,
    // named "end".
    QTest::newRow("line after the end")
        << QStringList{"C: LIST"} << QStringList{"LIST", "QUIT"} << false
        << QStringLiteral("step 2 (end): got \"QUIT\" after the end of the script");
}

void TestScriptedPop3Server::judgesTheClient()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, clientLines);
    QFETCH(bool, clientCloses);
    QFETCH(QString, error);
    ScriptedPop3Server server(steps);
    MailSocket client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(QString::number(server.port()));

    QCOMPARE(client.Connect(), MailSocket::ConnectStarted);
    QTRY_VERIFY(client.isOpen());
    // Every line is written back to back with no wait for replies, so a script that puts an S step
    // between them sees the later line arrive too early.
    for (const QString &line : clientLines)
        client.Write(line + "\r\n");
    if (clientCloses)
        client.Disconnect();

    if (error.isEmpty()) {
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.errors(), QStringList());
    } else {
        // QTRY_COMPARE polls until the error appears. The script must then be unfinished, because
        // the error stops it.
        QTRY_COMPARE(server.errors(), QStringList{error});
        QVERIFY(!server.scriptDone());
    }
    // received() records lines even when they broke the script.
    QCOMPARE(server.received(), clientLines);
}

QTEST_MAIN(TestScriptedPop3Server)
#include "tst_scriptedpop3server.moc"
