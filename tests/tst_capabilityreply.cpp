/*
 * Feeds CapabilityReply the lines of a CAPA reply one at a time, each with its CRLF, then checks
 * three things: whether the reply counts as complete, whether a keyword such as STLS was offered,
 * and which arguments follow the SASL keyword. Each data row gives the lines and the expected
 * answers.
 */
#include "session/capabilityreply.h"

#include <QTest>

class CapabilityReplyTest : public QObject {
    Q_OBJECT
private slots:
    void collectsTheReply_data();
    void collectsTheReply();
    void saslMechanisms_data();
    void saslMechanisms();
};

void CapabilityReplyTest::collectsTheReply_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("offersStls");

    QTest::newRow("STLS among others") << QStringList{"+OK Capability list follows", "TOP", "STLS", "USER", "."}
                                       << true << true;
    // Keywords are matched in any case after trimming blanks.
    QTest::newRow("any case, blanks around") << QStringList{"+OK", "  stls  ", "."} << true << true;
    // STLS as an argument of another keyword is not offered.
    QTest::newRow("not listed") << QStringList{"+OK", "TOP", "SASL PLAIN STLS", "."} << true << false;
    QTest::newRow("longer keywords") << QStringList{"+OK", "STLSX", "XSTLS", "."} << true << false;
    // With the dot-stuffing undone the line reads .STLS, not STLS.
    QTest::newRow("dot-stuffed line is not STLS") << QStringList{"+OK", "..STLS", "."} << true << false;
    QTest::newRow("refused") << QStringList{"-ERR unknown command"} << true << false;
    // A first line that is neither +OK nor -ERR still completes the reply, with nothing offered.
    QTest::newRow("neither + nor - ends it") << QStringList{"STLS"} << true << false;
    // Offers already answers from the lines taken before the closing dot arrives.
    QTest::newRow("no closing line yet") << QStringList{"+OK", "STLS"} << false << true;
    QTest::newRow("lines after the end are not capabilities")
        << QStringList{"+OK", ".", "STLS", "."} << true << false;
    QTest::newRow("dot with blanks is a capability line") << QStringList{"+OK", ". ", "STLS"} << false << true;
}

void CapabilityReplyTest::collectsTheReply()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, complete);
    QFETCH(bool, offersStls);
    CapabilityReply reply;
    for (const QString &line : lines)
        reply.Take(line + QStringLiteral("\r\n"));

    QCOMPARE(reply.Complete(), complete);
    QCOMPARE(reply.Offers(QStringLiteral("STLS")), offersStls);
}

void CapabilityReplyTest::saslMechanisms_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("mechanisms");

    QTest::newRow("listed") << QStringList{"+OK", "SASL PLAIN XOAUTH2 OAUTHBEARER", "."}
                            << QStringList{"PLAIN", "XOAUTH2", "OAUTHBEARER"};
    // The SASL keyword matches in lower case too, and tabs and runs of blanks all separate
    // arguments.
    QTest::newRow("tabs and runs of blanks") << QStringList{"+OK", "sasl\tPLAIN   XOAUTH2 ", "."}
                                             << QStringList{"PLAIN", "XOAUTH2"};
    QTest::newRow("keyword alone") << QStringList{"+OK", "SASL", "."} << QStringList{};
    // SASLX is a different keyword, so its PLAIN is no mechanism.
    QTest::newRow("not offered") << QStringList{"+OK", "USER", "SASLX PLAIN", "."} << QStringList{};
}

void CapabilityReplyTest::saslMechanisms()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, mechanisms);
    CapabilityReply reply;
    for (const QString &line : lines)
        reply.Take(line + QStringLiteral("\r\n"));

    QCOMPARE(reply.Arguments(QStringLiteral("SASL")), mechanisms);
}

QTEST_MAIN(CapabilityReplyTest)
#include "tst_capabilityreply.moc"
