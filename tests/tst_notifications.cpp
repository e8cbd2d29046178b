/*
 * Tests turning newly fetched messages into a desktop notification. First come the pure helpers
 * that build the summary and body lines. Then a Notifier sends them over the D-Bus session bus to
 * a fake notification service, which records each Notify call. Emitting the fake's ActionInvoked
 * plays a user's click, and the Notifier must turn it into openRequested carrying that
 * notification's account path. With no service registered, the Notifier hands summary and body to
 * the function given to SetFallback, and FallbackClicked opens that announcement's path.
 */
#include "watch/notifier.h"
#include "watch/backgroundcheck.h"

#include "fakenotifications.h"

#include <QDBusArgument>
#include <QSignalSpy>
#include <QtTest>

class NotificationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void summary_data();
    void summary();
    void lines_data();
    void lines();

    void announcedOverTheBus();
    void iconGoesAlong();
    void apriAsksToOpen_data();
    void apriAsksToOpen();
    void withoutServiceTheFallbackShows();
};

void NotificationsTest::initTestCase()
{
    // Every bus test needs a session bus. Without one, the run fails at once with a message naming
    // the command that provides it.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
}

void NotificationsTest::summary_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("text");
    // The summary is the count, "nuovo messaggio" or "nuovi messaggi" by number, a dash and the
    // account name. The count is the total, so 120 is shown even when fewer were fetched.
    QTest::newRow("one") << qsizetype(1) << "lavoro" << "1 nuovo messaggio - lavoro";
    QTest::newRow("three") << qsizetype(3) << "principale" << "3 nuovi messaggi - principale";
    QTest::newRow("more than fetched") << qsizetype(120) << "casa" << "120 nuovi messaggi - casa";
    // A file name may hold anything a file system takes.
    QTest::newRow("control characters in the name") << qsizetype(2) << "a\nb" << "2 nuovi messaggi - a b";
}

void NotificationsTest::summary()
{
    QFETCH(qsizetype, count);
    QFETCH(QString, account);
    QFETCH(QString, text);
    QCOMPARE(NotificationSummary(count, account), text);
}

void NotificationsTest::lines_data()
{
    QTest::addColumn<QList<NewMessage>>("fresh");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one") << QList<NewMessage>{{"u1", "Anna <anna@example.com>", "Cena"}}
                         << QStringList{"Anna <anna@example.com>: Cena"};
    // Only the first three messages become lines, in the order given, so "u1" is dropped.
    QTest::newRow("the first three") << QList<NewMessage>{{"u4", "d", "4"}, {"u3", "c", "3"}, {"u2", "b", "2"},
                                                          {"u1", "a", "1"}}
                                     << QStringList{"d: 4", "c: 3", "b: 2"};
    // Spacing ones become blanks, the others a visible substitute: none can break the body into lines.
    QTest::newRow("control characters replaced")
        << QList<NewMessage>{{"", QString::fromUtf8("Eve\x1b[31m"), QString::fromUtf8("a\r\nb\tc\u0085d\x7f")}}
        << QStringList{QString::fromUtf8("Eve\uFFFD[31m: a  b c d\uFFFD")};
    // A line separator becomes a space. Direction overrides, isolates and zero-width characters
    // each become U+FFFD, so "gpj.exe" cannot be shown reversed.
    QTest::newRow("direction and invisible characters replaced")
        << QList<NewMessage>{{"", QString::fromUtf8("evil \u202Egpj.exe\u2066"), QString::fromUtf8("a\u2028b\u200Bc\uFEFF")}}
        << QStringList{QString::fromUtf8("evil \uFFFDgpj.exe\uFFFD: a b\uFFFDc\uFFFD")};
    // U+2060, the soft hyphen and the Hangul filler each become U+FFFD. U+E0041 takes two UTF-16
    // units yet yields a single U+FFFD, so replacement works per code point.
    QTest::newRow("format characters and fillers replaced, a tag character once")
        << QList<NewMessage>{{"", QString::fromUtf8("pay\u2060pal\U000E0041"), QString::fromUtf8("a\u00ADb\u3164c")}}
        << QStringList{QString::fromUtf8("pay\uFFFDpal\uFFFD: a\uFFFDb\uFFFDc")};
    // An empty list gives no lines at all, not one empty line.
    QTest::newRow("nothing fetched") << QList<NewMessage>{} << QStringList{};
}

void NotificationsTest::lines()
{
    QFETCH(QList<NewMessage>, fresh);
    QFETCH(QStringList, lines);
    QCOMPARE(NotificationLines(fresh), lines);
}

void NotificationsTest::announcedOverTheBus()
{
    FakeNotifications service;
    QVERIFY(service.registerOnBus());
    Notifier notifier;
    bool fellBack = false;
    notifier.SetFallback([&](const QString &, const QString &) { fellBack = true; });

    // Four messages with a count of 4. The body must hold only the first three, with markup
    // characters and the bell character in them.
    notifier.Announce(4, {{"u9", "Bob <bob@example.com>", "Q&A <b>oggi</b>"},
                          {"u8", "Carla", "Riunione\x07"},
                          {"u7", "Dino", "Ordine"},
                          {"u6", "Elsa", "Non in elenco"}},
                      "lavoro", "/conti/lavoro.tlbx");
    // QTRY_COMPARE spins the event loop until the asynchronous D-Bus call reaches the fake
    // service.
    QTRY_COMPARE(service.shown.size(), 1);
    const FakeNotifications::Shown &shown = service.shown.first();
    QCOMPARE(shown.app, QString("Tallybox"));
    QCOMPARE(shown.icon, QString("tallybox"));
    QCOMPARE(shown.summary, QString("4 nuovi messaggi - lavoro"));
    // The body is escaped as markup: <, > and & become entities and the bell becomes U+FFFD. The
    // lines are then joined with newlines.
    QCOMPARE(shown.body, QString("Bob &lt;bob@example.com&gt;: Q&amp;A &lt;b&gt;oggi&lt;/b&gt;\n"
                                 "Carla: Riunione\uFFFD\n"
                                 "Dino: Ordine"));
    // Actions go as identifier and label pairs: "default" for a click on the notification body and
    // "apri" for the button, both labelled "Apri".
    QCOMPARE(shown.actions, (QStringList{"default", "Apri", "apri", "Apri"}));
    QCOMPARE(shown.hints.value("desktop-entry").toString(), QString("tallybox"));
    QCOMPARE(shown.hints.value("category").toString(), QString("email.arrived"));
    QCOMPARE(shown.hints.value("sound-name").toString(), QString("message-new-email"));
    QVERIFY(!fellBack);
}

void NotificationsTest::iconGoesAlong()
{
    FakeNotifications service;
    QVERIFY(service.registerOnBus());
    Notifier notifier;
    notifier.Announce(1, {{"u1", "a", "b"}}, "lavoro", "/conti/lavoro.tlbx");
    QTRY_COMPARE(service.shown.size(), 1);
    // The image-data hint is a D-Bus structure holding width, height, row stride, alpha flag, bits
    // per sample, channels and pixel bytes. It must be read back in that order.
    const QDBusArgument image = service.shown.first().hints.value("image-data").value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    image.beginStructure();
    image >> width >> height >> stride >> alpha >> bits >> channels >> data;
    image.endStructure();
    QCOMPARE(width, 48);
    QCOMPARE(height, 48);
    QVERIFY(alpha);
    QCOMPARE(bits, 8);
    QCOMPARE(channels, 4);
    // The pixel bytes must fill exactly stride times height, so no row is short.
    QCOMPARE(data.size(), qsizetype(stride) * height);
    // Not a blank square.
    QVERIFY(data.count('\0') < data.size() / 2);
}

void NotificationsTest::apriAsksToOpen_data()
{
    QTest::addColumn<int>("idOffset");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("opened");
    // idOffset 0 aims at the first notification shown. 7 shifts the id away from it, so even
    // "apri" must open nothing.
    QTest::newRow("Apri on ours") << 0 << "apri" << 1;
    QTest::newRow("a click on ours") << 0 << "default" << 1;
    QTest::newRow("another action") << 0 << "rispondi" << 0;
    QTest::newRow("another program's notification") << 7 << "apri" << 0;
}

void NotificationsTest::apriAsksToOpen()
{
    QFETCH(int, idOffset);
    QFETCH(QString, action);
    QFETCH(int, opened);
    FakeNotifications service;
    QVERIFY(service.registerOnBus());
    Notifier notifier;
    QSignalSpy open(&notifier, &Notifier::openRequested);
    notifier.Announce(2, {{"u2", "a", "b"}, {"u1", "c", "d"}}, "lavoro", "/conti/lavoro.tlbx");
    notifier.Announce(1, {{"u3", "e", "f"}}, "casa", "/conti/casa.tlbx");
    QTRY_COMPARE(service.shown.size(), 2);
    // The reply to Notify reaches the notifier before anything the service says afterwards.
    const uint id = service.shown.first().id;
    // Only this first emission differs between rows; it is the case under test.
    emit service.ActionInvoked(id + uint(idOffset), action);
    // A closing Apri on ours shows that the one before it has been dealt with.
    emit service.ActionInvoked(id, QStringLiteral("apri"));
    // The closing Apri always adds one request, so the case under test must have added exactly
    // opened.
    QTRY_COMPARE(open.count(), opened + 1);
    QCOMPARE(open.count(), opened + 1);
    // Each notification opens its own account.
    for (const QList<QVariant> &request : open)
        QCOMPARE(request.first().toString(), QString("/conti/lavoro.tlbx"));
    // A click on the second notification must open "casa". The Notifier keeps each notification's
    // own path, not just the last one announced.
    emit service.ActionInvoked(service.shown.at(1).id, QStringLiteral("default"));
    QTRY_COMPARE(open.count(), opened + 2);
    QCOMPARE(open.last().first().toString(), QString("/conti/casa.tlbx"));
}

void NotificationsTest::withoutServiceTheFallbackShows()
{
    Notifier notifier;
    QString summary;
    QString body;
    notifier.SetFallback([&](const QString &title, const QString &text) {
        summary = title;
        body = text;
    });
    QSignalSpy open(&notifier, &Notifier::openRequested);
    notifier.Announce(2, {{"u2", "Bob <bob@example.com>", "Q&A"}, {"u1", "Carla", "Riunione"}}, "lavoro",
                      "/conti/lavoro.tlbx");
    // No service is registered, so the fallback gets the texts. QTRY_COMPARE waits because the
    // call need not happen inside Announce.
    QTRY_COMPARE(summary, QString("2 nuovi messaggi - lavoro"));
    // The balloon shows plain text.
    QCOMPARE(body, QString("Bob <bob@example.com>: Q&A\nCarla: Riunione"));
    // A click on the balloon opens its account.
    notifier.FallbackClicked();
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.first().first().toString(), QString("/conti/lavoro.tlbx"));
}

QTEST_MAIN(NotificationsTest)
#include "tst_notifications.moc"
