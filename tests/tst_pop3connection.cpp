// The one POP3 connection, step by step against the scripted server: each
// step of a session with the faults a server can put in it, told as the
// events an owner hears.
#include "signin/accesstokens.h"
#include "scriptedpop3server.h"
#include "session/pop3connection.h"
#include "session/servermemory.h"
#include "session/sizetext.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = Pop3Failure::Kind;

// Maps a failure kind to its name by the enum's numeric value, so the list has to follow the
// declaration order of Pop3Failure::Kind. A kind past its end is out of range for at().
QString KindName(Kind kind)
{
    static const QStringList names = {"ConnectFailed",    "NoAnswer",          "Closed",          "LineTooLong",
                                      "UnexpectedLine",   "ReplyTooLong",      "GreetingRefused", "StlsRefused",
                                      "StlsMissing",      "NoGreeting",
                                      "HandshakeFailed",  "CertificateRefused", "ClearTextRefused", "UserRefused",
                                      "PasswordRefused",  "TokenNeedsTls",     "NoTokenMechanism", "TokenUnavailable",
                                      "SignInNeeded",     "CommandRefused"};
    return names.at(int(kind));
}

// What an owner hears, one line per event, in order.
struct Owner {
    // Connects to every signal the connection sends and turns each into one line of text in
    // events, so that a test can compare the whole session as a single list.
    explicit Owner(Pop3Connection &connection)
    {
        using C = Pop3Connection;
        // A step is recorded by its number. The rows show step 0 after an accepted greeting, step
        // 1 after USER and step 2 after PASS.
        QObject::connect(&connection, &C::stepReached, [this](C::Step step) { add("step %1", int(step)); });
        QObject::connect(&connection, &C::listed, [this](const QStringList &lines, qint64 total) {
            QStringList entries;
            for (const QString &line : lines)
                entries << line.trimmed();
            events << QStringLiteral("listed %1 (%2)").arg(entries.join(u',')).arg(total);
        });
        // An empty optional means no id listing was taken, either because UIDL was not offered or
        // because its listing broke the id rules.
        QObject::connect(&connection, &C::idsListed, [this](const std::optional<QStringList> &ids) {
            events << (ids ? QStringLiteral("ids ") + ids->join(u',') : QStringLiteral("no ids"));
        });
        QObject::connect(&connection, &C::counted, [this](qsizetype count) { add("counted %1", int(count)); });
        // Only the reply's second line, the first header, is kept. A refused TOP whose reply is
        // its status line alone therefore records as top 1 followed by nothing.
        QObject::connect(&connection, &C::topFetched, [this](int number, const QString &reply, bool) {
            events << QStringLiteral("top %1 %2").arg(number).arg(reply.section(u'\n', 1, 1).trimmed());
        });
        QObject::connect(&connection, &C::deleted, [this](int number) { add("deleted %1", number); });
        QObject::connect(&connection, &C::retrieving, [this](int number, qint64 received) {
            events << QStringLiteral("retrieving %1: %2").arg(number).arg(received);
        });
        QObject::connect(&connection, &C::retrieved, [this](int number, const QString &reply, bool truncated) {
            // A positive reply is told by its count of newlines. The dot-stuffed row has +OK,
            // Subject: s, a blank line, ..bashrc and the closing dot, which makes 5.
            const QString said = reply.startsWith(u'+')
                ? QStringLiteral("%1 lines").arg(reply.count(u'\n')) + (truncated ? QStringLiteral(", cut") : QString())
                : reply.trimmed();
            events << QStringLiteral("retrieved %1: %2").arg(number).arg(said);
        });
        QObject::connect(&connection, &C::quitAnswered, [this](bool positive) {
            events << (positive ? QStringLiteral("quit +") : QStringLiteral("quit -"));
        });
        QObject::connect(&connection, &C::deletionsLost, [this] { events << QStringLiteral("deletions lost"); });
        QObject::connect(&connection, &C::refreshTokenNotKept, [this](const QString &why) {
            events << QStringLiteral("not kept: ") + why;
        });
        // The kind name, then the server's line when there is one, then (misplaced) when headers
        // already handed out may belong to other messages.
        QObject::connect(&connection, &C::failed, [this](const Pop3Failure &failure) {
            QString text = QStringLiteral("failed ") + KindName(failure.kind);
            if (!failure.serverLine.isEmpty())
                text += QStringLiteral(": ") + failure.serverLine.trimmed();
            if (failure.misplacedHeadersPossible)
                text += QStringLiteral(" (misplaced)");
            events << text;
        });
        QObject::connect(&connection, &C::closed, [this] { events << QStringLiteral("closed"); });
    }
    void add(const char *format, int value) { events << QString::fromLatin1(format).arg(value); }
    // Polls the event loop until the given line has been recorded or ms have passed.
    bool waitFor(const QString &event, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return events.contains(event); }, ms);
    }

    QStringList events;
};

// The greeting and the CAPA the client sends after it; each row supplies CAPA's reply.
const QStringList Greeted = {"S: +OK pronto", "C: CAPA"};
const QStringList NoCapa = {"S: -ERR sconosciuto"};

// A positive CAPA reply: one line per capability, then the closing dot.
QStringList Capa(const QStringList &capabilities)
{
    QStringList script{"S: +OK"};
    for (const QString &capability : capabilities)
        script << "S: " + capability;
    return script << "S: .";
}

// A TOP reply holding only the header Subject: m<number>, the blank line that ends the headers,
// and the dot.
QStringList Top(int number)
{
    return {"S: +OK", QStringLiteral("S: Subject: m%1").arg(number), "S:", "S: ."};
}

// The members are built in declaration order. The server exists before the account reads its port,
// and owner is built after connection so it can connect to it; teardown runs in reverse.
struct Session {
    explicit Session(const QStringList &script,
                     ScriptedPop3Server::Encryption encryption = ScriptedPop3Server::Encryption::Plain)
        : server(script, encryption)
        , owner(connection)
    {
        // 1.5 s is the time limit that the data rows' comments count against.
        connection.setTimeOutMs(1500);
        // The certificate trust file lives in the temporary folder, so each session starts from an
        // empty one.
        connection.setTrustFilePath(folder.filePath("certificati.txt"));
        // With TLS from the first byte, the server's port is named as the implicit-TLS port, and
        // every certificate question is answered yes so that the handshake goes on.
        if (encryption == ScriptedPop3Server::Encryption::ImplicitTls) {
            connection.setImplicitTlsPort(server.port());
            connection.setCertificateQuestion([](const QSslCertificate &, const QList<QSslError> &, const QString &) {
                return true;
            });
        }
        // Login, password, host and port, with the port kept as text.
        account = {"utente", "segreto", "127.0.0.1", QString::number(server.port())};
    }
    void open() { connection.open(account); }

    QTemporaryDir folder;
    ScriptedPop3Server server;
    Pop3Connection connection;
    Owner owner;
    Pop3Account account;
};

} // namespace

// The slots drive one Pop3Connection through a Session; each _data slot lists the rows that its
// slot plays.
class Pop3ConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void security_data();
    void security();
    void tlsFromTheStartOnAnyPort();
    void pipelinedStrayLines_data();
    void pipelinedStrayLines();
    void deletionsAndQuit_data();
    void deletionsAndQuit();
    void retrieve_data();
    void retrieve();
    void loginWithCapa_data();
    void loginWithCapa();
    void loginNeverWithCapaWhereItMustWait_data();
    void loginNeverWithCapaWhereItMustWait();
    void clearTextQuestion_data();
    void clearTextQuestion();
    void tokenLogin_data();
    void tokenLogin();
    void serverThatStopsReadingIsNeverWaitedOn();
    void tricklingServer_data();
    void tricklingServer();
    void retrieveFloodPastWhatIsKept_data();
    void retrieveFloodPastWhatIsKept();
    void absurdListedSizes();
};

// Connect, log in, LIST and UIDL (where offered), and the headers of every
// message, with the faults each step can meet.
void Pop3ConnectionTest::check_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");

    const QStringList logIn = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};
    // The three steps that a full login reports, before any reply to a command.
    const QStringList steps = {"step 0", "step 1", "step 2"};
    const QStringList list = {"C: LIST", "S: +OK", "S: 1 100", "S: 2 200", "S: ."};
    const QStringList tops = QStringList{"C: TOP 1 0"} + Top(1) + QStringList{"C: TOP 2 0"} + Top(2);
    // Rows for a mailbox of two messages with no ids: the listing, no ids, then one headers line
    // per message.
    const QStringList rows = {"listed 1 100,2 200 (300)", "no ids", "top 1 Subject: m1", "top 2 Subject: m2"};

    // No CAPA reply means nothing is known about the server, so each command waits for the reply
    // to the one before it.
    QTest::newRow("without CAPA, one step at a time")
        << Greeted + NoCapa + logIn + list + tops << steps + rows;
    // UIDL is offered and its listing passes the rules, so the ids reach the owner in order.
    QTest::newRow("UIDL offered, ids trusted")
        << Greeted + Capa({"UIDL"}) + logIn + list + QStringList{"C: UIDL", "S: +OK", "S: 1 a", "S: 2 b", "S: ."} + tops
        << steps + QStringList{"listed 1 100,2 200 (300)", "ids a,b", "top 1 Subject: m1", "top 2 Subject: m2"};
    // The server only answers once both have come: a client that waited would stall.
    // Nothing goes behind PASS before its reply: LIST and UIDL follow it together.
    const QStringList pipelinedList = {"C: LIST", "C: UIDL", "S: +OK", "S: 1 100", "S: 2 200", "S: .",
                                       "S: +OK",  "S: 1 a",  "S: 2 b", "S: .",      "C: TOP 1 0", "C: TOP 2 0"};
    QTest::newRow("USER and PASS together, then LIST and UIDL together")
        << Greeted + Capa({"PIPELINING", "USER", "UIDL"})
               + QStringList{"C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK"} + pipelinedList + Top(1) + Top(2)
        << steps + QStringList{"listed 1 100,2 200 (300)", "ids a,b", "top 1 Subject: m1", "top 2 Subject: m2"};
    // A login that hands the connection to another process loses whatever came with PASS.
    QTest::newRow("a login that loses what came with PASS")
        << Greeted + Capa({"PIPELINING", "USER", "UIDL"})
               + QStringList{"C: USER utente", "C: PASS segreto", "D", "S: +OK", "S: +OK"} + pipelinedList + Top(1)
               + Top(2)
        << steps + QStringList{"listed 1 100,2 200 (300)", "ids a,b", "top 1 Subject: m1", "top 2 Subject: m2"};
    // Without the server's word that it takes USER, the password waits for
    // USER's reply (the server fails a PASS that comes before it).
    QTest::newRow("pipelining without USER in CAPA: PASS after USER's reply")
        << Greeted + Capa({"PIPELINING"})
               + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK", "S: 1 100",
                             "S: .", "C: TOP 1 0"}
               + Top(1)
        << steps + QStringList{"listed 1 100 (100)", "no ids", "top 1 Subject: m1"};
    // Once PASS is refused, only QUIT follows, and step 2 is never reported.
    QTest::newRow("password refused after USER and PASS together: nothing more but QUIT")
        << Greeted + Capa({"PIPELINING", "USER"})
               + QStringList{"C: USER utente", "C: PASS segreto", "S: +OK", "S: -ERR [AUTH] no", "C: QUIT", "E"}
        << QStringList{"step 0", "step 1", "failed PasswordRefused: -ERR [AUTH] no", "closed"};
    // RFC 6856: UTF8 before the login; a refusal changes nothing.
    QTest::newRow("UTF8 where offered, one step at a time")
        << Greeted + Capa({"UTF8"}) + QStringList{"C: UTF8", "S: -ERR non oggi"} + logIn + list + tops
        << steps + rows;
    // UTF8 leads the flight; the three +OK replies answer UTF8, USER and PASS in that order.
    QTest::newRow("UTF8 in the login's flight")
        << Greeted + Capa({"PIPELINING", "USER", "UTF8"})
               + QStringList{"C: UTF8", "C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK", "S: +OK", "C: LIST",
                             "S: +OK", "S: 1 100", "S: .", "C: TOP 1 0"}
               + Top(1)
        << steps + QStringList{"listed 1 100 (100)", "no ids", "top 1 Subject: m1"};
    // A refused password still ends the session politely with QUIT before the connection closes.
    QTest::newRow("password refused: QUIT before the close")
        << Greeted + NoCapa + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: -ERR no", "C: QUIT", "E"}
        << QStringList{"step 0", "step 1", "failed PasswordRefused: -ERR no", "closed"};
    // Security the account asks for.
    QTest::newRow("greeting refused") << QStringList{"S: -ERR troppi utenti"}
                                      << QStringList{"failed GreetingRefused: -ERR troppi utenti", "closed"};
    // A refused USER ends the session right after step 0.
    QTest::newRow("user refused") << Greeted + NoCapa + QStringList{"C: USER utente", "S: -ERR chi?"}
                                  << QStringList{"step 0", "failed UserRefused: -ERR chi?", "closed"};
    // A refusal after login is a plain CommandRefused, carrying the server's line.
    QTest::newRow("LIST refused") << Greeted + NoCapa + logIn + QStringList{"C: LIST", "S: -ERR dopo"}
                                  << steps + QStringList{"failed CommandRefused: -ERR dopo", "closed"};
    // No reply to USER within the 1.5 s limit counts as NoAnswer.
    QTest::newRow("silence") << Greeted + NoCapa + QStringList{"C: USER utente"}
                             << QStringList{"step 0", "failed NoAnswer", "closed"};
    // The server closes in the middle of the listing, so no listed event is sent, only Closed.
    QTest::newRow("close halfway") << Greeted + NoCapa + logIn + QStringList{"C: LIST", "S: +OK", "S: 1 100", "X"}
                                   << steps + QStringList{"failed Closed", "closed"};
    // The second +OK comes with no command waiting for it, and it is not taken as a reply to PASS.
    QTest::newRow("a line no command asked for")
        << Greeted + NoCapa + QStringList{"C: USER utente", "S: +OK", "S: +OK di troppo"}
        << QStringList{"step 0", "step 1", "failed UnexpectedLine: +OK di troppo", "closed"};
    // A lone dot only ends a multi-line reply; as a status line it is unexpected.
    QTest::newRow("a status line that is a lone dot")
        << Greeted + NoCapa + QStringList{"C: USER utente", "S: ."}
        << QStringList{"step 0", "failed UnexpectedLine: .", "closed"};
    // A status line must start with + or -.
    QTest::newRow("a status line that is neither + nor -")
        << Greeted + NoCapa + QStringList{"C: USER utente", "S: OK"}
        << QStringList{"step 0", "failed UnexpectedLine: OK", "closed"};
    // R sends raw bytes and P pauses for that many milliseconds. CAPA's refusal waits 200 ms for
    // its CR LF, and the listing breaks in the middle of 100. The rows are the same as with whole
    // lines, so lines are rebuilt from their pieces.
    QTest::newRow("replies split across writes and slow")
        << Greeted + QStringList{"R: -ERR no", "P: 200", "R: \\r\\n"} + logIn
               + QStringList{"C: LIST", "R: +OK\\r\\n1 1", "P: 200", "R: 00\\r\\n2 200\\r\\n.", "R: \\r\\n"} + tops
        << steps + rows;
    // The time limit (1.5 s here) counts from the latest bytes, not the latest whole line.
    QTest::newRow("a line trickling in slower than the time limit is no silence")
        << Greeted + NoCapa + logIn
               + QStringList{"C: LIST", "R: +OK\\r\\n1 1", "P: 900", "R: 0", "P: 900", "R: 0\\r\\n.\\r\\n", "C: TOP 1 0"}
               + Top(1)
        << steps + QStringList{"listed 1 100 (100)", "no ids", "top 1 Subject: m1"};
    // A refused TOP is no failure: the owner receives the status line as the reply and the session
    // goes on.
    QTest::newRow("refused TOP is its status line")
        << Greeted + NoCapa + logIn + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: .", "C: TOP 1 0", "S: -ERR no"}
        << steps + QStringList{"listed 1 100 (100)", "no ids", "top 1 "};
    // RFC 1939: ids are 1 to 70 visible characters; a listing with a bad one is not trusted.
    for (const auto &[name, idLines] : std::initializer_list<std::pair<const char *, QStringList>>{
             {"id missing", {"S: 1 a", "S: 2"}},
             {"blank inside an id", {"S: 1 x y", "S: 2 x z"}},
             {"tab inside an id", {"S: 1 a\tb", "S: 2 c"}},
             {"id repeated", {"S: 1 a", "S: 2 a"}},
             {"numbers out of turn", {"S: 2 a", "S: 1 b"}},
             {"id of 71 characters", {"S: 1 " + QString(71, u'a'), "S: 2 b"}}}) {
        // Each broken listing yields no ids, while LIST and TOP carry on as if UIDL had never been
        // offered.
        QTest::addRow("untrusted ids: %s", name)
            << Greeted + Capa({"UIDL"}) + logIn + list + QStringList{"C: UIDL", "S: +OK"} + idLines
                   + QStringList{"S: ."} + tops
            << steps + rows;
    }
    // Seventy characters is the upper bound and is accepted; ~ and ! are the last and first
    // printable ASCII characters after space.
    QTest::newRow("id of exactly 70 characters")
        << Greeted + Capa({"UIDL"}) + logIn + list
               + QStringList{"C: UIDL", "S: +OK", "S: 1 " + QString(70, u'~'), "S: 2 !", "S: ."} + tops
        << steps
               + QStringList{"listed 1 100,2 200 (300)", "ids " + QString(70, u'~') + ",!", "top 1 Subject: m1",
                             "top 2 Subject: m2"};
}

void Pop3ConnectionTest::check()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    Session session(script);
    Pop3Connection &connection = session.connection;
    // Once the listing arrives, the headers of every listed message are asked for, with 0 body
    // lines.
    QObject::connect(&connection, &Pop3Connection::listed, [&](const QStringList &lines, qint64) {
        QList<int> numbers;
        for (int number = 1; number <= lines.size(); ++number)
            numbers << number;
        connection.fetchTops(numbers, 0);
    });
    // list and listIds are called before the login has finished; the connection has to hold them
    // until it is logged in, as the script expects them only after PASS.
    session.open();
    connection.list();
    connection.listIds(true);
    QTRY_VERIFY_WITH_TIMEOUT(session.owner.events.size() >= events.size(), 5000);
    // The short wait lets any extra event arrive, so that the comparison would catch it.
    QTest::qWait(50);
    QCOMPARE(session.owner.events, events);
    QTRY_VERIFY(session.server.scriptDone());
    QCOMPARE(session.server.errors(), QStringList());
}

void Pop3ConnectionTest::security_data()
{
    // The security mode is carried as an int and cast back in the test.
    QTest::addColumn<int>("security");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");
    const QStringList logIn = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};
    // Nothing more goes out in clear, USER least of all.
    QTest::newRow("STARTTLS required, not offered")
        << int(Security::StartTlsRequired) << Greeted + Capa({"USER"}) + QStringList{"E"}
        << QStringList{"step 0", "failed StlsMissing", "closed"};
    // A refused CAPA leaves STLS unknown, which counts the same as not offered.
    QTest::newRow("STARTTLS required, CAPA refused")
        << int(Security::StartTlsRequired) << Greeted + NoCapa + QStringList{"E"}
        << QStringList{"step 0", "failed StlsMissing", "closed"};
    // The server's refusal of STLS is reported with its line, and nothing follows it.
    QTest::newRow("STARTTLS required, refused")
        << int(Security::StartTlsRequired) << Greeted + Capa({"STLS"}) + QStringList{"C: STLS", "S: -ERR no", "E"}
        << QStringList{"step 0", "failed StlsRefused: -ERR no", "closed"};
    // With security off, the login goes in clear even though STLS is on offer.
    QTest::newRow("none: STLS offered but not used")
        << int(Security::None) << Greeted + Capa({"STLS"}) + logIn << QStringList{"step 0", "step 1", "step 2"};
    // Automatic on a server that says nothing about STLS logs in as before, in clear.
    QTest::newRow("automatic on a clear port: as before")
        << int(Security::Automatic) << Greeted + NoCapa + logIn << QStringList{"step 0", "step 1", "step 2"};
    // A server that expects TLS from the start waits for a handshake.
    QTest::newRow("connected, no greeting") << int(Security::Automatic) << QStringList{"P: 3000"}
                                            << QStringList{"failed NoGreeting", "closed"};
}

void Pop3ConnectionTest::security()
{
    QFETCH(int, security);
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    Session session(script);
    session.account.security = Security(security);
    // At 500 ms, the greeting's limit runs out well before the 3000 ms pause ends.
    session.connection.setTimeOutMs(500);
    session.open();
    QVERIFY(QTest::qWaitFor([&] { return session.owner.events.size() >= events.size(); }, 5000));
    QTest::qWait(50);
    QCOMPARE(session.owner.events, events);
    // Any row that ends closed must have stopped before USER went out; rows that reach step 2 pass
    // trivially.
    QVERIFY(!session.server.received().contains("USER utente") || events.last() != "closed");
}

// TLS from the first byte on a port that is not 995, because the account asks for it.
void Pop3ConnectionTest::tlsFromTheStartOnAnyPort()
{
    // The Session names the server's own port as the implicit-TLS port.
    Session session(Greeted + NoCapa + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"},
                    ScriptedPop3Server::Encryption::ImplicitTls);
    // Naming 995 instead leaves nothing about the port to call for TLS, so only the account's
    // TlsFromStart can make the connection encrypt from the first byte.
    session.connection.setImplicitTlsPort(995);
    session.account.security = Security::TlsFromStart;
    bool encrypted = false;
    QObject::connect(&session.connection, &Pop3Connection::encryptedNow, [&] { encrypted = true; });
    session.open();
    QVERIFY(session.owner.waitFor("step 2"));
    QVERIFY(encrypted);
    // Not a single line reached the server in clear.
    QCOMPARE(session.server.receivedInClear(), QStringList());
}

// One line too many inside a window of TOP replies puts the replies out of
// step with their commands: the session ends at the first sign of it, and
// the owner hears that headers already handed out may be misplaced.
void Pop3ConnectionTest::pipelinedStrayLines_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("failure");
    const QStringList tops = {"C: TOP 1 0", "C: TOP 2 0", "C: TOP 3 0"};
    // Traced: -ERR answers TOP 1, Top(1) answers TOP 2, and Top(2) answers TOP 3. Top(3)'s +OK
    // then has no command left to answer, so it fails as UnexpectedLine: +OK.
    QTest::newRow("stray -ERR") << tops + QStringList{"S: -ERR strano"} + Top(1) + Top(2) + Top(3)
                                << "failed UnexpectedLine: +OK (misplaced)";
    // Top(1) answers TOP 1, and the extra dot then stands where TOP 2's status line was due.
    QTest::newRow("doubled dot") << tops + Top(1) + QStringList{"S: ."} + Top(2) + Top(3)
                                 << "failed UnexpectedLine: . (misplaced)";
    // Seen only as silence: the last reply never ends.
    QTest::newRow("missing dot") << tops + Top(1).mid(0, 3) + Top(2) + Top(3) << "failed NoAnswer (misplaced)";
    // A header line arrives where TOP 2's status line was due.
    QTest::newRow("status line that is neither") << tops + Top(1) + QStringList{"S: Subject: m2"} + Top(2) + Top(3)
                                                 << "failed UnexpectedLine: Subject: m2 (misplaced)";
}

void Pop3ConnectionTest::pipelinedStrayLines()
{
    QFETCH(QStringList, replies);
    QFETCH(QString, failure);
    Session session(Greeted + Capa({"PIPELINING", "USER"})
                    + QStringList{"C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK"} + replies);
    session.open();
    // Asked for before the login has finished; the three TOPs go out together behind it, because
    // PIPELINING is offered.
    session.connection.fetchTops({1, 2, 3}, 0);
    QVERIFY(session.owner.waitFor("closed"));
    // The failure is the second-last event; the last is always the close.
    QCOMPARE(session.owner.events.value(session.owner.events.size() - 2), failure);
}

void Pop3ConnectionTest::deletionsAndQuit_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");
    // The deletion, accepted, comes before each row's own lines.
    const QStringList dele = {"C: DELE 1", "S: +OK"};
    QTest::newRow("QUIT answered +OK, then the close")
        << dele + QStringList{"C: QUIT", "S: +OK ciao", "X"} << QStringList{"deleted 1", "quit +", "closed"};
    // The server stays: the user hears of it at the reply, not after the time limit.
    QTest::newRow("QUIT refused after an acknowledged deletion, connection left open")
        << dele + QStringList{"C: QUIT", "S: -ERR non applicate"}
        << QStringList{"deleted 1", "quit -", "deletions lost"};
    // The close with no reply to QUIT loses the deletions, and the owner hears that first.
    QTest::newRow("no answer to QUIT: deletions lost")
        << dele + QStringList{"C: QUIT", "X"} << QStringList{"deleted 1", "deletions lost", "failed Closed", "closed"};
    // The reply of a command before QUIT cannot be the reply to QUIT.
    QTest::newRow("a line after QUIT's reply")
        << dele + QStringList{"C: QUIT", "S: +OK ciao", "S: +OK ancora"}
        << QStringList{"deleted 1", "quit +", "failed UnexpectedLine: +OK ancora", "closed"};
    // After the refusal the session is over. The stray +OK after it adds no second failure, and
    // QUIT is never sent because deleted never comes.
    QTest::newRow("DELE refused, then a line: the refusal, once")
        << QStringList{"C: DELE 1", "S: -ERR bloccato", "S: +OK"}
        << QStringList{"failed CommandRefused: -ERR bloccato", "closed"};
}

void Pop3ConnectionTest::deletionsAndQuit()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    Session session(Greeted + NoCapa + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"} + script);
    session.open();
    // Logged in first, so that DELE is the first command of the part under test.
    QVERIFY(QTest::qWaitFor([&] { return session.connection.loggedIn(); }, 5000));
    // The step events are dropped, so only what follows DELE is compared.
    session.owner.events.clear();
    session.connection.deleteMessage(1);
    // Connecting after the call is in time, since the reply is only handled once the event loop
    // runs.
    QObject::connect(&session.connection, &Pop3Connection::deleted, [&] { session.connection.quit(); });
    // The refused-QUIT row leaves the connection open and never records closed, so the wait is on
    // the event count rather than on closed.
    QVERIFY(QTest::qWaitFor([&] { return session.owner.events.size() >= events.size(); }, 1000));
    QTest::qWait(100);
    QCOMPARE(session.owner.events, events);
    QCOMPARE(session.server.errors(), QStringList());
}

// RETR: the whole reply handed over with its progress; a refusal leaves the
// session open; a reply far past its listed size, or one the server breaks
// off, ends it.
void Pop3ConnectionTest::retrieve_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<QStringList>("events");

    // 600 lines of 998 characters plus CR LF make exactly 600000 bytes, the listed size.
    QStringList big{"C: RETR 2", "S: +OK"};
    for (int line = 0; line < 600; ++line)
        big << "S: " + QString(998, QChar(u'a' + line % 26)); // 1000 characters with CR LF
    big << "S: ." << "C: QUIT" << "S: +OK" << "X";
    // Each progress event comes once the count passes another 256 KB mark (262144 and 524288). The
    // count is 263000 and 526000, not the exact marks. The 602 lines are the status line, the 600
    // lines and the dot.
    QTest::newRow("lines and progress every 256 KB")
        << big << qint64(600000)
        << QStringList{"retrieving 2: 263000", "retrieving 2: 526000", "retrieved 2: 602 lines", "quit +", "closed"};
    // The doubled dot is handed on as received, one reply line per line sent.
    QTest::newRow("dot-stuffed lines as delivered, one per line")
        << QStringList{"C: RETR 2", "S: +OK", "S: Subject: s", "S:", "S: ..bashrc", "S: .", "C: QUIT", "S: +OK", "X"}
        << qint64(30) << QStringList{"retrieved 2: 5 lines", "quit +", "closed"};
    // A refusal comes back as the retrieved reply itself, and QUIT still goes through afterwards.
    QTest::newRow("refused: the session goes on")
        << QStringList{"C: RETR 2", "S: -ERR non c'è", "C: QUIT", "S: +OK", "X"} << qint64(30)
        << QStringList{"retrieved 2: -ERR non c'è", "quit +", "closed"};
    // The listed 2000 is far behind the endless stream of z lines. Progress keeps coming until the
    // reply ends as ReplyTooLong, with no retrieved event.
    QTest::newRow("endless: far past its listed size")
        << QStringList{"C: RETR 2", "S: +OK", "F: " + QString(1000, u'z')} << qint64(2000)
        << QStringList{"retrieving 2: 262524", "retrieving 2: 525048", "retrieving 2: 787572", "retrieving 2: 1050096",
                       "failed ReplyTooLong", "closed"};
    // A break in the middle of the message gives only Closed; nothing is retrieved.
    QTest::newRow("closed halfway")
        << QStringList{"C: RETR 2", "S: +OK", "S: Subject: s", "X"} << qint64(2000)
        << QStringList{"failed Closed", "closed"};
}

void Pop3ConnectionTest::retrieve()
{
    QFETCH(QStringList, script);
    QFETCH(qint64, listed);
    QFETCH(QStringList, events);
    Session session(Greeted + NoCapa + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"} + script);
    session.open();
    QVERIFY(QTest::qWaitFor([&] { return session.connection.loggedIn(); }, 5000));
    session.owner.events.clear();
    // QUIT goes out on the retrieved event, which is how the rows reach quit +.
    QObject::connect(&session.connection, &Pop3Connection::retrieved, [&] { session.connection.quit(); });
    // The listed size passed here is what the reply's length is measured against.
    session.connection.retrieve(2, listed);
    QVERIFY(session.owner.waitFor("closed"));
    QCOMPARE(session.owner.events, events);
    QTRY_VERIFY(session.server.scriptDone());
    QCOMPARE(session.server.errors(), QStringList());
}

// Where the server took USER and PASS in one write, the account's next
// session sends them (and UTF8) with CAPA; anything of that write refused, or
// a CAPA that no longer offers pipelining, and the next goes step by step.
void Pop3ConnectionTest::loginWithCapa_data()
{
    QTest::addColumn<QStringList>("replies"); // to the second session's CAPA, UTF8, USER and PASS
    QTest::addColumn<QString>("event");       // the second session's last
    QTest::addColumn<bool>("remembered");
    // The second session's CAPA reply is the same as the first one's.
    const QStringList capa = Capa({"PIPELINING", "USER", "UTF8"});
    // Three acceptances, for UTF8, USER and PASS in that order.
    const QStringList accepted = {"S: +OK", "S: +OK", "S: +OK"};
    QTest::newRow("taken again") << capa + accepted << "step 2" << true;
    // A refused CAPA is the same as not offering pipelining: the memory is dropped and the next
    // session goes step by step.
    QTest::newRow("CAPA refused") << NoCapa + accepted << "step 2" << false;
    QTest::newRow("no PIPELINING any more") << Capa({"USER", "UTF8"}) + accepted << "step 2" << false;
    // Even though the login succeeds, a refused UTF8 from the flight is enough to forget the
    // server.
    QTest::newRow("UTF8 refused") << capa + QStringList{"S: -ERR no", "S: +OK", "S: +OK"} << "step 2" << false;
    // A refused USER ends the session and drops the memory.
    QTest::newRow("USER refused") << capa + QStringList{"S: +OK", "S: -ERR chi?", "E"} << "closed" << false;
    QTest::newRow("PASS refused") << capa + QStringList{"S: +OK", "S: +OK", "S: -ERR no", "C: QUIT", "E"} << "closed"
                                  << false;
}

void Pop3ConnectionTest::loginWithCapa()
{
    QFETCH(QStringList, replies);
    QFETCH(QString, event);
    QFETCH(bool, remembered);
    // What the second session sends in one write right after the greeting: CAPA together with
    // UTF8, USER and PASS.
    const QStringList firstFlight = {"C: CAPA", "C: UTF8", "C: USER utente", "C: PASS segreto"};
    // The first session learns pipelining step by step. A then begins the second connection, whose
    // greeting is followed by firstFlight.
    Session session(Greeted + Capa({"PIPELINING", "USER", "UTF8"})
                    + QStringList{"C: UTF8", "C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK", "S: +OK", "A",
                                  "S: +OK pronto"}
                    + firstFlight + replies);
    // The connection keeps its memory of servers in the temporary folder, so sessions share it
    // only inside this test.
    session.connection.setMemoryFolder(session.folder.path());
    session.open();
    QVERIFY(session.owner.waitFor("step 2"));
    const ServerMemory memory(session.folder.path());
    const Pop3Account &account = session.account;
    // After the first session, the server is remembered under the login, host and port.
    QVERIFY(memory.Recall(account.login, account.host, account.port));
    // The file names neither the account nor its server, and is its owner's only.
    QFile settings(session.folder.filePath("tallybox.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray written = settings.readAll();
    // The settings file may contain neither the login nor the host as plain text.
    QVERIFY(!written.contains("utente") && !written.contains("127.0.0.1"));
    // Neither the group nor others may read the file.
    QCOMPARE(settings.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    session.owner.events.clear();
    session.open();
    QVERIFY(session.owner.waitFor(event));
    QTRY_VERIFY(session.server.scriptDone());
    QCOMPARE(session.server.errors(), QStringList());
    // Whether the server is still remembered after the second session depends on how that session
    // went.
    QCOMPARE(memory.Recall(account.login, account.host, account.port).has_value(), remembered);
}

// What was remembered never sends the login before STLS, before a token, or
// (below) before the clear-text question: CAPA goes alone.
void Pop3ConnectionTest::loginNeverWithCapaWhereItMustWait_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("stlsSeen");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("failure");
    // Even with the server remembered, CAPA goes alone, and when it offers no STLS the session
    // ends before any login is sent.
    QTest::newRow("STARTTLS required") << int(Security::StartTlsRequired) << false << false
                                       << Capa({"PIPELINING", "USER"}) + QStringList{"E"} << "failed StlsMissing";
    // STLS was seen when the server was remembered and is offered again, so STLS comes first and
    // its refusal ends the session.
    QTest::newRow("automatic, STLS offered when remembered")
        << int(Security::Automatic) << false << true
        << Capa({"STLS", "PIPELINING", "USER"}) + QStringList{"C: STLS", "S: -ERR no", "E"}
        << "failed StlsRefused: -ERR no";
    // A token sign-in on a clear connection ends at TokenNeedsTls, before any login is sent.
    QTest::newRow("token") << int(Security::Automatic) << true << false
                           << Capa({"PIPELINING", "USER", "SASL XOAUTH2"}) + QStringList{"E"} << "failed TokenNeedsTls";
}

void Pop3ConnectionTest::loginNeverWithCapaWhereItMustWait()
{
    QFETCH(int, security);
    QFETCH(bool, token);
    QFETCH(bool, stlsSeen);
    QFETCH(QStringList, script);
    QFETCH(QString, failure);
    // Each script expects CAPA alone. Had USER gone out with it, the server would list an error.
    Session session(Greeted + script);
    session.account.security = Security(security);
    session.account.signsInWithToken = token;
    const Pop3Account &account = session.account;
    // The remembered entry is written before the session, with the row's stlsSeen as its second
    // field.
    ServerMemory(session.folder.path()).Remember(account.login, account.host, account.port, {false, stlsSeen});
    session.connection.setMemoryFolder(session.folder.path());
    session.open();
    QVERIFY(session.owner.waitFor("closed"));
    QCOMPARE(session.owner.events, (QStringList{"step 0", failure, "closed"}));
    QTRY_VERIFY(session.server.scriptDone());
    QCOMPARE(session.server.errors(), QStringList());
}

void Pop3ConnectionTest::clearTextQuestion_data()
{
    QTest::addColumn<bool>("consent");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// Over clear text to another machine the password waits for the owner's
// word; the scripted server listens on an address of this machine that is
// not loopback only when the test can find one.
void Pop3ConnectionTest::clearTextQuestion()
{
    QFETCH(bool, consent);
    QHostAddress outward;
    // The last non-loopback IPv4 address found is used, so the connection leaves the loopback
    // range.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            outward = address;
    }
    if (outward.isNull())
        QSKIP("no address of this machine outside loopback");
    // On yes, USER is accepted and the script ends there; on no, nothing more is expected.
    const QStringList afterConsent = consent ? QStringList{"C: USER utente", "S: +OK"} : QStringList{"E"};
    Session session(Greeted + NoCapa + afterConsent);
    QVERIFY(session.server.listenOn(outward));
    session.account.host = outward.toString();
    session.account.port = QString::number(session.server.port());
    // A server remembered for taking the login with CAPA changes nothing here.
    const Pop3Account &account = session.account;
    // The server is remembered with a default entry before the session starts.
    ServerMemory(session.folder.path()).Remember(account.login, account.host, account.port, {});
    session.connection.setMemoryFolder(session.folder.path());
    int asked = 0;
    // The question is counted, so the test can show it is asked once per session.
    session.connection.setClearTextQuestion([&] {
        ++asked;
        return consent;
    });
    session.open();
    // Step 1 means USER went through after the yes.
    QVERIFY(session.owner.waitFor(consent ? "step 1" : "closed"));
    QCOMPARE(asked, 1);
    if (!consent)
        QCOMPARE(session.owner.events, (QStringList{"step 0", "failed ClearTextRefused", "closed"}));
    QVERIFY(!session.server.received().join(u'\n').contains("segreto"));
}

void Pop3ConnectionTest::tokenLogin_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("renewals");
    QTest::addColumn<QStringList>("events");
    // XOAUTH2 is the only sign-in mechanism offered.
    const QStringList capa = Capa({"SASL XOAUTH2"});
    // The AUTH line carries the token encoded and differs from token to token, so it is matched by
    // a pattern rather than by exact text.
    const QString auth = "M: AUTH XOAUTH2 \\S+";
    // The first token is accepted and no renewal is spent.
    QTest::newRow("accepted") << capa + QStringList{auth, "S: +OK benvenuto"} << 0
                              << QStringList{"step 0", "step 1", "step 2"};
    // The first refusal brings one renewal, and the renewed token is accepted.
    QTest::newRow("refused, renewed, accepted")
        << capa + QStringList{auth, "S: -ERR scaduto", auth, "S: +OK"} << 1
        << QStringList{"step 0", "step 1", "step 2"};
    // Two challenges answered (the error one, then a cancel), then a refusal for each token.
    QTest::newRow("challenges that never end")
        << capa + QStringList{auth, "S: + e30=", "C: ", "S: + e30=", "C: *", "S: + e30=", auth, "S: + e30=", "C: ",
                              "S: + e30=", "C: *", "S: + ancora", "E"}
        << 1 << QStringList{"step 0", "failed SignInNeeded: + ancora", "closed"};
    // The server's reason, and no renewal spent on a connection that is gone.
    QTest::newRow("refused, then closed") << capa + QStringList{auth, "R: -ERR [AUTH] revocato\\r\\n", "X"} << 0
                                          << QStringList{"step 0", "failed SignInNeeded: -ERR [AUTH] revocato", "closed"};
    // With no XOAUTH2 on offer, the session fails before any AUTH is sent.
    QTest::newRow("no token mechanism") << Capa({"SASL PLAIN"}) + QStringList{"E"} << 0
                                        << QStringList{"step 0", "failed NoTokenMechanism", "closed"};
}

void Pop3ConnectionTest::tokenLogin()
{
    QFETCH(QStringList, script);
    QFETCH(int, renewals);
    QFETCH(QStringList, events);
    // Token sign-in needs TLS, so this server speaks TLS from the first byte.
    Session session(Greeted + script, ScriptedPop3Server::Encryption::ImplicitTls);
    session.account.signsInWithToken = true;
    int renewed = 0;
    // A successful token result carrying the given text and an empty second string.
    const auto token = [](const char *value) {
        return AccessTokenResult{AccessTokenResult::Outcome::Ok, QString::fromLatin1(value), QString()};
    };
    // The first source supplies the token and the second supplies the renewal; only renewals are
    // counted.
    session.connection.setTokenSources([&] { return token("primo"); },
                                       [&] {
                                           ++renewed;
                                           return token("secondo");
                                       });
    session.open();
    QVERIFY(QTest::qWaitFor([&] { return session.owner.events.size() >= events.size(); }, 5000));
    QTest::qWait(100);
    QCOMPARE(session.owner.events, events);
    QCOMPARE(renewed, renewals);
    QCOMPARE(session.server.errors(), QStringList());
}

// RFC 2449 section 6.6: while the server reads none of its commands and its
// replies pile up, the client goes on reading them.
void Pop3ConnectionTest::serverThatStopsReadingIsNeverWaitedOn()
{
    // Three thousand TOP replies, enough that a client which stopped reading them would stall.
    constexpr int count = 3000;
    QString replies;
    for (int number = 1; number <= count; ++number)
        replies += QStringLiteral("+OK\\r\\nSubject: m%1\\r\\n\\r\\n.\\r\\n").arg(number);
    // B and H mark the server sending every reply at once after TOP 1 and then holding for 3000
    // ms. The other 2999 TOPs are expected only after that.
    QStringList script = Greeted + Capa({"PIPELINING", "USER"})
                         + QStringList{"C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK", "C: TOP 1 0", "B",
                                       "R: " + replies, "H: 3000"};
    for (int number = 2; number <= count; ++number)
        script << QStringLiteral("C: TOP %1 0").arg(number);
    Session session(script);
    // The 10 s limit keeps the hold from counting as silence.
    session.connection.setTimeOutMs(10000);
    int fetched = 0;
    QObject::connect(&session.connection, &Pop3Connection::topFetched, [&](int number) { fetched = number; });
    session.open();
    QList<int> numbers;
    for (int number = 1; number <= count; ++number)
        numbers << number;
    session.connection.fetchTops(numbers, 0);
    // Every reply is taken while the server still holds.
    QTRY_COMPARE_WITH_TIMEOUT(fetched, count, 2500);
    QTRY_VERIFY_WITH_TIMEOUT(session.server.scriptDone(), 5000);
    QCOMPARE(session.server.errors(), QStringList());
}

// One byte a second, each well within the time limit (1.5 s here), until
// the line or the reply would be whole: the greeting and a status line are
// due within the time limit, a reply within a bound of its own.
void Pop3ConnectionTest::tricklingServer_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("events");
    // Each byte comes after a one-second pause, with CR and LF sent as escapes.
    const auto trickle = [](const QString &bytes) {
        QStringList steps;
        for (const QChar byte : bytes)
            steps << "P: 1000" << (byte == u'\n' ? QStringLiteral("R: \\n") : byte == u'\r' ? QStringLiteral("R: \\r")
                                                                                           : QStringLiteral("R: ") + byte);
        return steps;
    };
    const QStringList logIn = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};
    // Ten bytes take about ten seconds, well past the greeting's 1.5 s limit.
    QTest::newRow("greeting") << trickle("+OK ciao\r\n") << QStringList{"failed NoGreeting", "closed"};
    // Five bytes take about five seconds, past a status line's limit.
    QTest::newRow("status line") << Greeted + NoCapa + QStringList{"C: USER utente"} + trickle("+OK\r\n")
                                 << QStringList{"step 0", "failed NoAnswer", "closed"};
    // The reply's eight bytes take about eight seconds and end as NoAnswer, with no listed event.
    QTest::newRow("reply") << Greeted + NoCapa + logIn + QStringList{"C: LIST", "S: +OK"} + trickle("1 9\r\n.\r\n")
                           << QStringList{"step 0", "step 1", "step 2", "failed NoAnswer", "closed"};
}

void Pop3ConnectionTest::tricklingServer()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, events);
    Session session(script);
    session.open();
    // The listing is asked for before the login has finished and runs once logged in.
    session.connection.list();
    // The slowest row takes about ten seconds, so the wait is longer than the default.
    QVERIFY(session.owner.waitFor("closed", 15000));
    QCOMPARE(session.owner.events, events);
}

// RETR past the 64 MB a message keeps: read on and dropped, not without end.
void Pop3ConnectionTest::retrieveFloodPastWhatIsKept_data()
{
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<qint64>("endsBefore");
    constexpr qint64 megabyte = 1024 * 1024;
    // Ended far past its listed size, though not at the first byte past it.
    QTest::newRow("listed at 40 MB") << 40 * megabyte << 160 * megabyte;
    // When nothing is listed, the listing sets no bound, and only the read past the kept 64 MB has
    // to end.
    QTest::newRow("not listed") << qint64(0) << std::numeric_limits<qint64>::max();
}

void Pop3ConnectionTest::retrieveFloodPastWhatIsKept()
{
    QFETCH(qint64, listed);
    QFETCH(qint64, endsBefore);
    // The stream of x lines follows RETR's +OK and never ends.
    Session session(Greeted + NoCapa
                    + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK", "C: RETR 2", "S: +OK",
                                  "F: " + QString(998, u'x')});
    qint64 received = 0;
    // The latest progress count, checked against the bounds at the end.
    QObject::connect(&session.connection, &Pop3Connection::retrieving, [&](int, qint64 characters) {
        received = characters;
    });
    // A real event loop: QTest's waits sleep between passes, and the flood would crawl.
    QSignalSpy closed(&session.connection, &Pop3Connection::closed);
    session.open();
    session.connection.retrieve(2, listed);
    // Reading past 64 MB takes time, so the wait is long.
    QVERIFY(closed.wait(120000));
    const QStringList &events = session.owner.events;
    QCOMPARE(events.mid(events.size() - 2), (QStringList{"failed ReplyTooLong", "closed"}));
    // A reply that has been read past what is kept must never be handed over.
    QVERIFY(!events.join(u'\n').contains("retrieved"));
    // The reading went on past the 64 MB kept and stopped before the row's bound.
    QVERIFY2(received > 64 * 1024 * 1024 && received < endsBefore, qPrintable(QString::number(received)));
}

// Sizes near 2^63 and past it, and one below 0: the total never wraps
// round, and a message listed that large is still retrieved.
void Pop3ConnectionTest::absurdListedSizes()
{
    // Entries 1 and 2 are the largest qint64; 3 is 2^64, which does not fit in one; 4 is negative.
    Session session(Greeted + NoCapa
                    + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK",
                                  "S: 1 9223372036854775807", "S: 2 9223372036854775807",
                                  "S: 3 18446744073709551616", "S: 4 -5", "S: .", "C: RETR 1", "S: +OK",
                                  "S: Subject: grande", "S:", "S: .", "C: QUIT", "S: +OK", "X"});
    // -1 stays if listed never arrives.
    qint64 total = -1;
    QObject::connect(&session.connection, &Pop3Connection::listed,
                     [&](const QStringList &, qint64 totalBytes) { total = totalBytes; });
    QObject::connect(&session.connection, &Pop3Connection::retrieved, [&] { session.connection.quit(); });
    session.open();
    session.connection.list();
    // Even the largest possible listed size must not keep the message from being retrieved.
    session.connection.retrieve(1, std::numeric_limits<qint64>::max());
    QVERIFY(session.owner.waitFor("closed"));
    // Four lines: +OK, the Subject header, the blank line and the dot.
    QVERIFY(session.owner.events.contains("retrieved 1: 4 lines"));
    // Larger than any mailbox there is, and shown so.
    QVERIFY2(total > 1000000000000000, qPrintable(QString::number(total)));
    // The size shown for that total has no minus sign.
    QVERIFY(!SizeInUnits(total).contains(u'-'));
    QCOMPARE(session.server.errors(), QStringList());
}

QTEST_GUILESS_MAIN(Pop3ConnectionTest)
#include "tst_pop3connection.moc"
