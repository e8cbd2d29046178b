// A round of the watch against the scripted server: what it asks, what it
// finds new, what it remembers, and every way it can fail without a box.
#include "checkscripts.h"
#include "filebytes.h"
#include "plantedlink.h"
#include "scriptedpop3server.h"
#include "watch/backgroundcheck.h"
#include "session/oauthmechanism.h"
#include "watch/seenmessages.h"

#include <QDir>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// USER and PASS go out together only to a server that lists USER.
QStringList Greeting(bool pipelining)
{
    // Every greeting offers USER, so all sessions built on it may log in with USER and PASS;
    // PIPELINING is listed only when asked for, always before the closing dot.
    QStringList script = {"S: +OK pronto", "C: CAPA", "S: +OK", "S: USER"};
    if (pipelining)
        script << "S: PIPELINING";
    return script << "S: .";
}

// Without pipelining each command is expected only after the previous one has been answered.
const QStringList LogIn = {"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};

// UIDL for messages 1 to count, whose ids are "id1", "id2"...; with
// pipelining USER and PASS go together, and UIDL once PASS is answered. A
// server that took them together in an earlier round gets them with CAPA.
QStringList Session(bool pipelining, int count, bool remembered = false)
{
    QStringList script = Greeting(pipelining);
    const QStringList together = {"C: USER utente", "C: PASS segreto"};
    // mid(0, 2) keeps the greeting and CAPA, so USER and PASS are expected straight after CAPA,
    // before the capability lines; their two +OK follow the closing dot, then UIDL.
    if (remembered)
        script = script.mid(0, 2) + together + script.mid(2) + QStringList{"S: +OK", "S: +OK", "C: UIDL"};
    else if (pipelining)
        script << together << "S: +OK" << "S: +OK" << "C: UIDL";
    else
        script << LogIn << "C: UIDL";
    script << "S: +OK";
    // UIDL listing: count 3 yields the lines "1 id1", "2 id2", "3 id3" before the closing dot;
    // count 0 yields only +OK and the dot.
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("S: %1 id%1").arg(number);
    return script << "S: .";
}

QStringList Tops(const QList<int> &numbers, bool pipelining)
{
    QStringList script;
    // A TOP n 0 reply holds only headers: +OK, From, Subject, the blank line that ends the
    // headers, and the dot.
    const auto reply = [](int number) {
        return QStringList{"S: +OK", QStringLiteral("S: From: Mittente %1 <m%1@example.org>").arg(number),
                           QStringLiteral("S: Subject: Messaggio %1").arg(number), "S:", "S: ."};
    };
    // Numbers are used in the order given, which is the order the client must ask for them; the
    // tests pass them newest first.
    for (int number : numbers) {
        script << QStringLiteral("C: TOP %1 0").arg(number);
        if (!pipelining)
            script << reply(number);
    }
    // With pipelining every TOP is expected before any reply is sent, and the replies follow in
    // the same order, so {5, 4} gives TOP 5, TOP 4, reply 5, reply 4.
    if (pipelining) {
        for (int number : numbers)
            script << reply(number);
    }
    return script;
}

const QStringList Quit = {"C: QUIT", "S: +OK ciao", "X"};
// Placed between the scripts of two rounds; each test here that runs more than one round joins
// them with it.
const QStringList NextRound = {"A"};

struct Watch {
    explicit Watch(quint16 port)
        : account{QStringLiteral("utente"), QStringLiteral("segreto"), QStringLiteral("127.0.0.1"),
                  QString::number(port)}
    {
        // Every finished signal is kept, so round() can tell a new result from earlier ones by the
        // list's size.
        QObject::connect(&check, &BackgroundCheck::finished, &check, [this](const RoundResult &result) {
            results << result;
        });
    }

    // Runs one round to its end; its messages are then recorded as told, as the tray and notifications do.
    RoundResult round()
    {
        // Counting before Start lets the wait below succeed only on this round's result, not on a
        // previous one.
        const qsizetype before = results.size();
        check.Start(account);
        // After 10 s without a result, a Failed result is made up here and returned without
        // Record, so a hung round shows up as a failure text instead of blocking the test.
        if (!QTest::qWaitFor([&] { return results.size() > before; }, 10000))
            return {RoundResult::Outcome::Failed, 0, {}, QStringLiteral("the round never ended")};
        check.Record(results.last());
        return results.last();
    }

    // Declared before check: members are built in declaration order, so the folder exists and has
    // its path when check is constructed with it.
    QTemporaryDir folder;
    BackgroundCheck check{folder.path()};
    WatchAccount account;
    QList<RoundResult> results;
};

// The From fields of the round's fresh messages, in the order the round reports them.
QStringList Senders(const RoundResult &result)
{
    QStringList senders;
    for (const NewMessage &message : result.fresh)
        senders << message.from;
    return senders;
}

} // namespace

class BackgroundCheckTest : public QObject {
    Q_OBJECT
private slots:
    void mailArrivingBetweenRoundsIsNew_data();
    void mailArrivingBetweenRoundsIsNew();
    void withoutUidlTheCountTells();
    void atMostFiftyNewestFirst();
    void failuresEndTheRoundQuietly_data();
    void failuresEndTheRoundQuietly();
    void newMessageAnnouncedOnceWhenQuitGoesUnanswered();
    void untrustedIdsFallBackToTheCount_data();
    void untrustedIdsFallBackToTheCount();
    void idsThatStopBeingUniqueCountFromWhatWasStored_data();
    void idsThatStopBeingUniqueCountFromWhatWasStored();
    void refusedTopStillAnnounced();
    void tricklingServerMeetsTheRoundDeadline();
    void replyOutOfStepAnnouncesNothing();
    void unreadableSeenFileIsAFailure_data();
    void unreadableSeenFileIsAFailure();
    void startTlsRequiredIsHonoured();
    void abortSendsQuitAndEnds();
    void untrustedCertificateSkipsTheRound();
    void seenMessagesBelongToTheirAccount();
    void tokenSignsInWithAuth_data();
    void tokenSignsInWithAuth();
};

void BackgroundCheckTest::mailArrivingBetweenRoundsIsNew_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("one command at a time") << false;
    QTest::newRow("pipelined") << true;
}

void BackgroundCheckTest::mailArrivingBetweenRoundsIsNew()
{
    QFETCH(bool, pipelining);
    // The first round learns what is there; the second finds the message delivered meanwhile.
    ScriptedPop3Server server(Session(pipelining, 2) + Quit + NextRound + Session(pipelining, 3, pipelining)
                              + Tops({3}, pipelining) + Quit + NextRound + Session(pipelining, 3, pipelining) + Quit);
    // Rounds two and three pass pipelining as remembered, because the first round already saw a
    // pipelining server take USER and PASS together; the third round asks no TOP because message 3
    // was already announced.
    Watch watch(server.port());

    const RoundResult first = watch.round();
    // Compared before outcome so that a failed first round prints its reason.
    QCOMPARE(first.failure, QString());
    QCOMPARE(first.outcome, RoundResult::Outcome::Done);
    // The first round has nothing stored to compare against, so its two messages are learnt, not
    // announced.
    QCOMPARE(first.newCount, 0);

    const RoundResult second = watch.round();
    QCOMPARE(second.outcome, RoundResult::Outcome::Done);
    QCOMPARE(second.newCount, 1);
    QCOMPARE(Senders(second), QStringList{"Mittente 3 <m3@example.org>"});
    QCOMPARE(second.fresh.first().subject, QStringLiteral("Messaggio 3"));
    QCOMPARE(second.fresh.first().uid, QStringLiteral("id3"));

    // Announced once: the third round finds nothing new.
    const RoundResult third = watch.round();
    QCOMPARE(third.newCount, 0);
    // Waits until the server has been through the whole script, the third round's QUIT included.
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::withoutUidlTheCountTells()
{
    // UIDL is refused, so the client falls back to STAT; the scripts of the two rounds differ only
    // in STAT's count.
    const QStringList noUidl = Greeting(false) + LogIn + QStringList{"C: UIDL", "S: -ERR non supportato", "C: STAT"};
    ScriptedPop3Server server(noUidl + QStringList{"S: +OK 2 3000"} + Quit + NextRound + noUidl
                              + QStringList{"S: +OK 4 6000"} + Tops({4, 3}, false) + Quit);
    Watch watch(server.port());

    QCOMPARE(watch.round().newCount, 0);
    const RoundResult second = watch.round();

    // STAT went from 2 messages to 4, so 4 - 2 = 2 are new, and their headers are asked newest
    // first, TOP 4 then TOP 3; without ids each fresh message has an empty uid.
    QCOMPARE(second.newCount, 2);
    QCOMPARE(Senders(second), (QStringList{"Mittente 4 <m4@example.org>", "Mittente 3 <m3@example.org>"}));
    QCOMPARE(second.fresh.first().uid, QString());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::atMostFiftyNewestFirst()
{
    // 70 down to 21: the 50 newest of the 70 messages, newest first.
    QList<int> newest;
    for (int number = 70; number > 20; --number)
        newest << number;
    ScriptedPop3Server server(Session(true, 10) + Quit + NextRound + Session(true, 70, true) + Tops(newest, true)
                              + Quit);
    Watch watch(server.port());

    watch.round();
    const RoundResult second = watch.round();

    // 10 messages known and 70 now: 70 - 10 = 60 count as new, but only 50 are fetched and listed,
    // from id70 down to id21.
    QCOMPARE(second.newCount, 60);
    QCOMPARE(second.fresh.size(), 50);
    QCOMPARE(second.fresh.first().uid, QStringLiteral("id70"));
    QCOMPARE(second.fresh.last().uid, QStringLiteral("id21"));
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::failuresEndTheRoundQuietly_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("failure");
    // PASS is refused: the client still sends QUIT, and the failure text carries the server's
    // line.
    QTest::newRow("password refused") << Greeting(false)
                                             + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto",
                                                           "S: -ERR [AUTH] credenziali errate", "C: QUIT", "E"}
                                      << "Password rifiutata: -ERR [AUTH] credenziali errate";
    // The silence after USER outlasts the 300 ms time limit the test sets.
    QTest::newRow("server falls silent") << Greeting(false) + QStringList{"C: USER utente", "P: 2000"}
                                         << "Il server non risponde";
    // The server closes instead of answering USER.
    QTest::newRow("server closes") << Greeting(false) + QStringList{"C: USER utente", "X"}
                                   << "Connessione chiusa dal server";
    // A second +OK follows the greeting before any command was sent, so the client meets a reply
    // it never asked for.
    QTest::newRow("a line nobody asked for") << QStringList{"R: +OK pronto\r\n+OK ancora\r\n", "E"}
                                             << "Risposta non valida dal server";
    // STAT reports a message count no mailbox could hold, and it is rejected as an invalid reply.
    QTest::newRow("a count past any mailbox")
        << Greeting(false) + LogIn
               + QStringList{"C: UIDL", "S: -ERR non supportato", "C: STAT", "S: +OK 9223372036854775807 0", "E"}
        << "Risposta non valida dal server";
}

void BackgroundCheckTest::failuresEndTheRoundQuietly()
{
    QFETCH(QStringList, script);
    QFETCH(QString, failure);
    ScriptedPop3Server server(script);
    Watch watch(server.port());
    // 300 ms keeps the silent-server row short.
    watch.check.setTimeOutMs(300);

    const RoundResult result = watch.round();

    QCOMPARE(result.outcome, RoundResult::Outcome::Failed);
    QCOMPARE(result.failure, failure);
    QCOMPARE(result.newCount, 0);
    // A failed round remembers nothing.
    QCOMPARE(QDir(watch.folder.path()).entryList(QDir::Files), QStringList());
}

// Recorded only once the user has been told: a round that fails at QUIT
// leaves its message to the next round, which announces it once.
void BackgroundCheckTest::newMessageAnnouncedOnceWhenQuitGoesUnanswered()
{
    // Round two gets message 3's headers but no answer to QUIT; since nothing is recorded, round
    // three asks TOP 3 again and announces it, and round four finds nothing new.
    ScriptedPop3Server server(Session(false, 2) + Quit + NextRound + Session(false, 3) + Tops({3}, false)
                              + QStringList{"C: QUIT", "E"} + NextRound + Session(false, 3)
                              + Tops({3}, false) + Quit + NextRound + Session(false, 3) + Quit);
    Watch watch(server.port());
    // Lets the unanswered QUIT fail the round after 300 ms.
    watch.check.setTimeOutMs(300);

    QCOMPARE(watch.round().newCount, 0);
    const RoundResult unanswered = watch.round();
    QCOMPARE(unanswered.outcome, RoundResult::Outcome::Failed);
    // The headers were fetched, yet a failed round reports no new messages.
    QCOMPARE(unanswered.newCount, 0);
    const RoundResult next = watch.round();
    QCOMPARE(next.outcome, RoundResult::Outcome::Done);
    QCOMPARE(Senders(next), QStringList{"Mittente 3 <m3@example.org>"});
    QCOMPARE(watch.round().newCount, 0);
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::untrustedIdsFallBackToTheCount_data()
{
    QTest::addColumn<QStringList>("ids"); // the UIDL lines of the three messages
    QTest::newRow("an id missing") << QStringList{"S: 1 a", "S: 2", "S: 3 c"};
    QTest::newRow("blanks inside ids") << QStringList{"S: 1 x y", "S: 2 x z", "S: 3 x w"};
    QTest::newRow("a tab inside an id") << QStringList{"S: 1 a\tb", "S: 2 b", "S: 3 c"};
    QTest::newRow("an id repeated") << QStringList{"S: 1 a", "S: 2 a", "S: 3 c"};
    QTest::newRow("numbers out of order") << QStringList{"S: 2 a", "S: 1 b", "S: 3 c"};
    QTest::newRow("a number with a leading zero") << QStringList{"S: 01 a", "S: 2 b", "S: 3 c"};
    QTest::newRow("a signed number") << QStringList{"S: +1 a", "S: 2 b", "S: 3 c"};
}

// Ids that cannot be told apart would hide a message for good: the count tells instead.
void BackgroundCheckTest::untrustedIdsFallBackToTheCount()
{
    QFETCH(QStringList, ids);
    // Each round lists by UIDL and then, not trusting the ids, asks STAT, so only the count
    // decides what is new.
    const QStringList listing = Greeting(false) + LogIn + QStringList{"C: UIDL", "S: +OK"};
    // Each row's flaw already lies within its first two lines, so both rounds fall back to STAT: 2
    // messages, then 3, make message 3 the one new message.
    ScriptedPop3Server server(listing + ids.mid(0, 2) + QStringList{"S: .", "C: STAT", "S: +OK 2 300"} + Quit
                              + NextRound + listing + ids + QStringList{"S: .", "C: STAT", "S: +OK 3 400"}
                              + Tops({3}, false) + Quit);
    Watch watch(server.port());

    QCOMPARE(watch.round().newCount, 0);
    const RoundResult second = watch.round();
    QCOMPARE(second.outcome, RoundResult::Outcome::Done);
    QCOMPARE(Senders(second), QStringList{"Mittente 3 <m3@example.org>"});
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::idsThatStopBeingUniqueCountFromWhatWasStored_data()
{
    QTest::addColumn<bool>("storedByARound");
    QTest::newRow("ids stored by a round") << true;
    QTest::newRow("ids stored without a count") << false;
}

// Two identical messages arrive and share one id: the five ids stored tell
// that messages 6 and 7 are new.
void BackgroundCheckTest::idsThatStopBeingUniqueCountFromWhatWasStored()
{
    QFETCH(bool, storedByARound);
    QStringList repeated = Greeting(false) + LogIn + QStringList{"C: UIDL", "S: +OK"};
    for (int number = 1; number <= 7; ++number)
        repeated << QStringLiteral("S: %1 %2").arg(number).arg(number <= 5 ? QStringLiteral("id%1").arg(number) : "doppio");
    repeated << "S: ." << "C: STAT" << "S: +OK 7 700";
    // With storedByARound a first round stores five distinct ids; otherwise the seen file is
    // written by hand below, before any round runs.
    ScriptedPop3Server server((storedByARound ? Session(false, 5) + Quit + NextRound : QStringList()) + repeated
                              + Tops({7, 6}, false) + Quit + NextRound + repeated + Quit);
    Watch watch(server.port());
    if (!storedByARound) {
        // Three shown by a check, two announced by the watch.
        const SeenMessages seen(watch.folder.path(), "127.0.0.1", server.port(), "utente");
        // The first line names the same server, port and login as the SeenMessages above, so the
        // round reads this file as its own.
        QVERIFY(WriteBytes(watch.folder.filePath(seen.fileName()),
                           "127.0.0.1:" + QByteArray::number(server.port())
                               + " utente\r\n-1\r\nV id1\r\nV id2\r\nV id3\r\nA id4\r\nA id5\r\n"));
    } else {
        QCOMPARE(watch.round().newCount, 0);
    }

    const RoundResult arrived = watch.round();
    QCOMPARE(arrived.outcome, RoundResult::Outcome::Done);
    // Seven messages are listed and two share an id: the five stored ids give 7 - 5 = 2 new,
    // fetched newest first as TOP 7 then TOP 6.
    QCOMPARE(arrived.newCount, 2);
    QCOMPARE(Senders(arrived), (QStringList{"Mittente 7 <m7@example.org>", "Mittente 6 <m6@example.org>"}));
    // Announced once.
    const RoundResult next = watch.round();
    QCOMPARE(next.outcome, RoundResult::Outcome::Done);
    QCOMPARE(next.newCount, 0);
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

// A server that will not give a new message's headers has still received it.
void BackgroundCheckTest::refusedTopStillAnnounced()
{
    // TOP 4 is refused and TOP 3 answered; the round goes on past the refusal.
    ScriptedPop3Server server(Session(false, 2) + Quit + NextRound + Session(false, 4)
                              + QStringList{"C: TOP 4 0", "S: -ERR messaggio non disponibile"} + Tops({3}, false)
                              + Quit + NextRound + Session(false, 4) + Quit);
    Watch watch(server.port());

    QCOMPARE(watch.round().newCount, 0);
    const RoundResult second = watch.round();
    QCOMPARE(second.outcome, RoundResult::Outcome::Done);
    // Both messages count as new, though only message 3 has headers to list.
    QCOMPARE(second.newCount, 2);
    QCOMPARE(Senders(second), QStringList{"Mittente 3 <m3@example.org>"});
    // The refused message is remembered too: the third round announces nothing.
    QCOMPARE(watch.round().newCount, 0);
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

// One byte a second never lets the time limit run out; the round's own deadline ends it.
void BackgroundCheckTest::tricklingServerMeetsTheRoundDeadline()
{
    ScriptedPop3Server server(Greeting(false) + LogIn + QStringList{"C: UIDL", "S: +OK"}
                              + Trickled("1 id1\r\n2 id2\r\n3 id3\r\n.\r\n", 1000));
    Watch watch(server.port());
    // The 24 bytes of the listing would take about 24 s at one byte a second; a 1500 ms deadline
    // ends the round long before, and before round()'s 10 s wait.
    watch.check.setRoundDeadlineMs(1500);

    const RoundResult result = watch.round();

    QCOMPARE(result.outcome, RoundResult::Outcome::Failed);
    QCOMPARE(result.failure, QStringLiteral("Il server risponde troppo lentamente"));
    QVERIFY(!watch.check.Running());
    // The client must close the connection itself once the deadline ends the round.
    QTRY_VERIFY(server.clientHasClosed());
    // A round that failed writes no seen file.
    QCOMPARE(QDir(watch.folder.path()).entryList(QDir::Files), QStringList());
}

// A stray -ERR puts the replies out of step: message 5's headers would pass
// for message 4's and a TOP reply for QUIT's. The round fails, nothing of it
// is announced or recorded, and the next round gets both right.
void BackgroundCheckTest::replyOutOfStepAnnouncesNothing()
{
    QStringList outOfStep = Tops({5, 4}, true);
    // Index 2 falls just after the two pipelined TOP commands, so the -ERR arrives ahead of both
    // replies.
    outOfStep.insert(2, "S: -ERR fuori posto");
    ScriptedPop3Server server(Session(true, 3) + Quit + NextRound + Session(true, 5, true) + outOfStep
                              + QStringList{"C: QUIT", "E"} + NextRound + Session(true, 5, true)
                              + Tops({5, 4}, true) + Quit);
    Watch watch(server.port());

    QCOMPARE(watch.round().newCount, 0);
    const RoundResult shifted = watch.round();
    QCOMPARE(shifted.outcome, RoundResult::Outcome::Failed);
    QCOMPARE(shifted.failure, QStringLiteral("Risposta non valida dal server"));
    QVERIFY(shifted.fresh.isEmpty());
    const RoundResult next = watch.round();
    QCOMPARE(Senders(next), (QStringList{"Mittente 5 <m5@example.org>", "Mittente 4 <m4@example.org>"}));
    QCOMPARE(next.fresh.first().uid, QStringLiteral("id5"));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::unreadableSeenFileIsAFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link") << "link";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("past its size") << "large";
}

// A file of ids that cannot be read would keep the watch silent for good: the tray says why.
void BackgroundCheckTest::unreadableSeenFileIsAFailure()
{
    QFETCH(QString, kind);
    // The script holds no command at all, since the round must fail before any is sent.
    ScriptedPop3Server server(QStringList{"E"});
    Watch watch(server.port());
    SeenMessages seen(watch.folder.path(), "127.0.0.1", server.port(), "utente");
    const QString path = watch.folder.filePath(seen.fileName());
    // Held until the test ends, so the link stays in the file's place throughout the round.
    std::unique_ptr<PlantedLink> link;
    if (kind == "link")
        link = std::make_unique<PlantedLink>(path, PlantedLink::Kind::ToFile, "x");
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(WriteBytes(path, QByteArray(17 * 1024 * 1024, 'A')));

    const RoundResult result = watch.round();

    QCOMPARE(result.outcome, RoundResult::Outcome::Failed);
    QCOMPARE(result.failure,
             QStringLiteral("Il file dei messaggi visti (%1) non si può leggere").arg(seen.fileName()));
    // The failure comes before any command goes out.
    QCOMPARE(server.received(), QStringList());
}

// The watch keeps the account's security too: no STLS, no round, and nothing in clear.
void BackgroundCheckTest::startTlsRequiredIsHonoured()
{
    ScriptedPop3Server server(Greeting(true) + QStringList{"E"});
    Watch watch(server.port());
    // The server's capabilities lack STLS, so with StartTlsRequired the client stops after CAPA
    // and sends neither USER nor PASS.
    watch.account.security = Security::StartTlsRequired;

    const RoundResult result = watch.round();

    QCOMPARE(result.outcome, RoundResult::Outcome::Failed);
    QCOMPARE(result.failure, QStringLiteral("Il server non offre la connessione sicura (STLS) che l'account chiede"));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.received(), QStringList{"CAPA"});
}

void BackgroundCheckTest::abortSendsQuitAndEnds()
{
    ScriptedPop3Server server(Greeting(false) + QStringList{"C: USER utente", "C: QUIT", "E"});
    Watch watch(server.port());
    // Abort is called as soon as USER arrives, in the middle of the login; the script expects QUIT
    // next.
    server.whenReceived(QStringLiteral("USER utente"), [&] { watch.check.Abort(); });

    const RoundResult result = watch.round();

    QCOMPARE(result.outcome, RoundResult::Outcome::Failed);
    QVERIFY(!watch.check.Running());
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
}

void BackgroundCheckTest::untrustedCertificateSkipsTheRound()
{
    ScriptedPop3Server server({"E"}, ScriptedPop3Server::Encryption::ImplicitTls);
    Watch watch(server.port());
    // Implicit TLS runs on the server's port, but unlike tokenSignsInWithAuth no test certificate
    // is added to the TLS configuration, so the server's certificate is not trusted.
    watch.check.setImplicitTlsPort(server.port());

    const RoundResult result = watch.round();

    // Skipped, not Failed: a certificate problem leaves the round unrun.
    QCOMPARE(result.outcome, RoundResult::Outcome::Skipped);
    QVERIFY(result.failure.contains(QStringLiteral("Certificato")));
    QCOMPARE(server.received(), QStringList());
}

void BackgroundCheckTest::seenMessagesBelongToTheirAccount()
{
    QTemporaryDir folder;
    SeenMessages seen(folder.path(), QStringLiteral("pop.example.org"), 995, QStringLiteral("anna"));
    // A store never saved reads as new.
    seen.Load();
    QVERIFY(seen.IsNew());
    // Here c is announced but never shown.
    seen.RecordShown({"a", "b"});
    seen.RecordAnnounced({"a", "b", "c"});
    QVERIFY(seen.Save());

    // The host differs only in case, yet the same file is read, so host names are matched without
    // regard to case.
    SeenMessages again(folder.path(), QStringLiteral("POP.example.org"), 995, QStringLiteral("anna"));
    again.Load();
    QVERIFY(!again.IsNew());
    // a was recorded as shown; c only as announced, which makes it known but not shown.
    QVERIFY(again.WasShown(QStringLiteral("a")) && !again.WasShown(QStringLiteral("c")));
    QVERIFY(again.IsKnown(QStringLiteral("c")) && !again.IsKnown(QStringLiteral("d")));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // Owner read and write only.
    QCOMPARE(PermissionBits(folder.filePath(files.first())), 0600);

    // Another login on the same server knows nothing of it.
    SeenMessages other(folder.path(), QStringLiteral("pop.example.org"), 995, QStringLiteral("bruno"));
    other.Load();
    QVERIFY(other.IsNew());

    // A login is kept as typed, a blank at its end too.
    SeenMessages blank(folder.path(), QStringLiteral("pop.example.org"), 995, QStringLiteral("anna "));
    blank.Load();
    QVERIFY(blank.IsNew());
    blank.RecordShown({"x"});
    QVERIFY(blank.Save());
    // Load reports success once a file exists for the login with its trailing blank.
    QVERIFY(blank.Load());
    QVERIFY(!blank.IsNew() && blank.WasShown(QStringLiteral("x")));

    // A link planted in the file's place is neither read nor written.
    const QString path = folder.filePath(files.first());
    // The real file is removed first so that the link can take its exact name.
    QFile::remove(path);
    const PlantedLink planted(path, PlantedLink::Kind::ToFile, "x");
    // Load on the link leaves again empty, as a store that was never saved.
    again.Load();
    QVERIFY(again.IsNew());
    QVERIFY(!again.Save());
    QVERIFY(planted.untouched());
}

void BackgroundCheckTest::tokenSignsInWithAuth_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QStringList>("exchange");
    QTest::addColumn<RoundResult::Outcome>("outcome");
    QTest::addColumn<QString>("failure");

    // The server offers SASL with PLAIN and XOAUTH2 and, unlike Greeting(), no USER.
    const QStringList capabilities = {"S: +OK pronto", "C: CAPA", "S: +OK", "S: SASL PLAIN XOAUTH2", "S: ."};
    // The AUTH line is matched by pattern because its base64 response is decoded and checked at
    // the end of the test instead.
    const QString auth = QStringLiteral("M: AUTH XOAUTH2 [A-Za-z0-9+/=]+");
    QTest::newRow("accepted") << true << capabilities + QStringList{auth, "S: +OK", "C: UIDL", "S: +OK", "S: ."} + Quit
                              << RoundResult::Outcome::Done << QString();
    // The server answers AUTH with a + challenge; the client's empty line ends the exchange, and
    // the final -ERR becomes the failure.
    QTest::newRow("error challenge, then -ERR")
        << true << capabilities + QStringList{auth, "S: + eyJzdGF0dXMiOiI0MDEifQ==", "C: ", "S: -ERR token scaduto", "E"}
        << RoundResult::Outcome::Failed << "Accesso OAuth2 rifiutato: -ERR token scaduto";
    // Only PLAIN is offered: the round fails after CAPA without sending AUTH.
    QTest::newRow("no OAuth2 mechanism") << true << QStringList{"S: +OK pronto", "C: CAPA", "S: +OK", "S: SASL PLAIN", "S: .", "E"}
                                         << RoundResult::Outcome::Failed << "Il server non offre l'accesso OAuth2";
    // Over a plain connection the token is never sent, and the round is skipped, not failed.
    QTest::newRow("never in clear") << false << capabilities + QStringList{"E"} << RoundResult::Outcome::Skipped
                                    << "Il token OAuth2 andrebbe in chiaro: controllo saltato";
}

void BackgroundCheckTest::tokenSignsInWithAuth()
{
    QFETCH(bool, encrypted);
    QFETCH(QStringList, exchange);
    QFETCH(RoundResult::Outcome, outcome);
    QFETCH(QString, failure);
    ScriptedPop3Server server(exchange, encrypted ? ScriptedPop3Server::Encryption::ImplicitTls
                                                  : ScriptedPop3Server::Encryption::Plain);
    Watch watch(server.port());
    // No password, only a bearer token, so the client has to sign in with AUTH XOAUTH2.
    watch.account.password.clear();
    watch.account.bearerToken = QStringLiteral("gettone");
    if (encrypted) {
        watch.check.setImplicitTlsPort(server.port());
        // Trusts the test certificate for localhost so the TLS handshake succeeds, unlike in
        // untrustedCertificateSkipsTheRound.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(ScriptedPop3Server::TestCertificate(QStringLiteral("localhost")));
        watch.check.setTlsConfiguration(configuration);
    }

    const RoundResult result = watch.round();

    QCOMPARE(result.failure, failure);
    QCOMPARE(result.outcome, outcome);
    // tokenRefused is set only for the row whose server rejected the token.
    QCOMPARE(result.tokenRefused, failure.startsWith(QStringLiteral("Accesso OAuth2 rifiutato")));
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    for (const QString &line : server.received())
        QVERIFY(!line.startsWith(QStringLiteral("USER")) && !line.startsWith(QStringLiteral("PASS")));
    // Where AUTH went out, it carried the login and the token.
    if (server.received().size() > 1) {
        // The third blank-separated field of "AUTH XOAUTH2 <base64>" is the response.
        const QString response = server.received().at(1).section(u' ', 2);
        // The literal is split so that \x01 is not read together with the following a as the hex
        // escape \x01a; the expected bytes are user= with the login and auth=Bearer with the
        // token, separated by \x01 and closed by two.
        QCOMPARE(QByteArray::fromBase64(response.toLatin1()), QByteArray("user=utente\x01" "auth=Bearer gettone\x01\x01"));
    }
}

QTEST_MAIN(BackgroundCheckTest)
#include "tst_backgroundcheck.moc"
