/*
 * Tests the tray icon. TrayToolTip builds the tooltip text from a list of TrayAccount values, and
 * IconWithCount and IconWithFailure draw a count badge and a failure mark onto the base icon.
 * TrayIcon exposes an icon object and a menu whose entries emit checkNowRequested,
 * toggleWindowRequested, quitRequested and accountChosen. It takes a callback that reports whether
 * the window is shown, and ShowAccounts replaces the tooltip, icon and account entries in one
 * call. Icons are compared as images through IconImage, region by region, so each test can tell
 * which corner a drawing touched.
 */
#include "app/tallyboxicon.h"
#include "watch/trayicon.h"

#include "iconimage.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Collects the menu's entry texts in order; separators show as empty strings.
QStringList ActionTexts(QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

// Returns the first entry whose text matches exactly, including any "&&" escape, or nullptr when
// none does.
QAction *ActionNamed(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
} // namespace

// Registers TrayAccount with the meta-type system so that QList<TrayAccount> can serve as a test
// data column.
Q_DECLARE_METATYPE(TrayAccount)

class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void toolTip_data();
    void toolTip();
    void countIsDrawnOnTheIcon_data();
    void countIsDrawnOnTheIcon();
    void failedRoundMarksTheIcon_data();
    void failedRoundMarksTheIcon();

    void menuFollowsTheWindow_data();
    void menuFollowsTheWindow();
    void menuActions_data();
    void menuActions();
    void accountsReachTheIconAndMenu();
};

void TrayIconTest::toolTip_data()
{
    QTest::addColumn<QList<TrayAccount>>("accounts");
    QTest::addColumn<QString>("text");
    // Each TrayAccount gives path, name, unseen count and failure text. The tooltip shows only the
    // name, never the path, and uses "nuovo" for exactly one and "nuovi" for any other count, zero
    // included.
    QTest::newRow("three") << QList<TrayAccount>{{"/a/account.cfg", "principale", 3, {}}}
                           << "Tallybox\nprincipale: 3 nuovi";
    QTest::newRow("one") << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 1, {}}} << "Tallybox\nlavoro: 1 nuovo";
    QTest::newRow("none") << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 0, {}}} << "Tallybox\nlavoro: 0 nuovi";
    // A failure is told in place of the count, on its account's line only.
    QTest::newRow("one failing of two")
        << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 2, {}},
                              {"/a/casa.tlbx", "casa", 1, "Connessione non riuscita: Connection refused"}}
        << "Tallybox\nlavoro: 2 nuovi\ncasa: Connessione non riuscita: Connection refused";
    // With no accounts the tooltip is the program name alone, with no trailing newline.
    QTest::newRow("nothing watched") << QList<TrayAccount>{} << "Tallybox";
}

void TrayIconTest::toolTip()
{
    QFETCH(QList<TrayAccount>, accounts);
    QFETCH(QString, text);
    QCOMPARE(TrayToolTip(accounts), text);
}

void TrayIconTest::countIsDrawnOnTheIcon_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<bool>("marked");
    QTest::newRow("none") << qsizetype(0) << false;
    QTest::newRow("one") << qsizetype(1) << true;
    QTest::newRow("many") << qsizetype(250) << true;
}

void TrayIconTest::countIsDrawnOnTheIcon()
{
    QFETCH(qsizetype, count);
    QFETCH(bool, marked);
    // Both images come from the same base icon, so any difference is the badge; a count of zero
    // must draw nothing.
    const QImage plain = IconImage(TallyboxIcon());
    const QImage drawn = IconImage(IconWithCount(TallyboxIcon(), count));
    QCOMPARE(drawn.size(), plain.size());
    QCOMPARE(drawn != plain, marked);
    if (marked) {
        // The number sits in the lower right corner, the rest of the icon is as it was.
        QCOMPARE(drawn.copy(0, 0, 12, 12), plain.copy(0, 0, 12, 12));
        // A count one higher must draw differently unless the count is over 99. So 250 and 251 may
        // share a badge, while 1 and 2 must not.
        QVERIFY(IconImage(IconWithCount(TallyboxIcon(), count + 1)) != drawn || count > 99);
    }
}

void TrayIconTest::failedRoundMarksTheIcon_data()
{
    QTest::addColumn<QList<TrayAccount>>("accounts");
    QTest::newRow("one account, nothing new")
        << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 0, "Il server non risponde"}};
    QTest::newRow("second of two, with new mail")
        << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 3, {}},
                              {"/a/casa.tlbx", "casa", 1, "Il server non risponde"}};
    QTest::newRow("both of two") << QList<TrayAccount>{{"/a/lavoro.tlbx", "lavoro", 2, "Password non disponibile"},
                                                       {"/a/casa.tlbx", "casa", 0, "Il server non risponde"}};
}

void TrayIconTest::failedRoundMarksTheIcon()
{
    QFETCH(QList<TrayAccount>, accounts);
    // The callback answers whether the window is shown; nothing here depends on it, so it always
    // says yes.
    TrayIcon tray(TallyboxIcon(), [] { return true; });
    qsizetype total = 0;
    for (const TrayAccount &account : std::as_const(accounts))
        total += account.unseen;
    // The expected badge counts every account's unseen mail, failing accounts included: 0, 3+1=4
    // and 2+0=2 for the three rows.
    const QImage good = IconImage(IconWithCount(TallyboxIcon(), total));

    tray.ShowAccounts(accounts);
    const QImage failed = IconImage(tray.icon().icon());
    // The mark sits in the upper left corner, clear of the count in the lower right.
    QVERIFY(failed.copy(0, 0, 16, 16) != good.copy(0, 0, 16, 16));
    QCOMPARE(failed.copy(16, 16, 16, 16), good.copy(16, 16, 16, 16));
    QCOMPARE(failed.copy(16, 0, 16, 16), good.copy(16, 0, 16, 16));

    // Once every round goes through again, the mark goes.
    for (TrayAccount &account : accounts)
        account.failure.clear();
    // Clearing every failure and showing the list again must give exactly the unmarked icon, so
    // the mark does not linger from the earlier call.
    tray.ShowAccounts(accounts);
    QCOMPARE(IconImage(tray.icon().icon()), good);
}

void TrayIconTest::menuFollowsTheWindow_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("toggle");
    QTest::newRow("window shown") << true << "Nascondi";
    QTest::newRow("window hidden") << false << "Mostra";
}

void TrayIconTest::menuFollowsTheWindow()
{
    QFETCH(bool, shown);
    QFETCH(QString, toggle);
    // The callback starts with the opposite answer and is flipped after construction. The toggle
    // text must therefore be read when the menu opens, not when the tray is built.
    bool windowShown = !shown;
    TrayIcon tray(TallyboxIcon(), [&] { return windowShown; });
    windowShown = shown;
    tray.menu().popup(QPoint(0, 0));
    // With no accounts shown, the menu holds check now, the toggle, a separator and quit.
    QCOMPARE(ActionTexts(tray.menu()), (QStringList{"Controlla ora", toggle, QString(), "Esci"}));
    tray.menu().hide();
    // The menu the tray builds is the one set as the icon's context menu.
    QCOMPARE(tray.icon().contextMenu(), &tray.menu());
}

void TrayIconTest::menuActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("requested");
    QTest::newRow("Controlla ora") << "Controlla ora" << 0;
    QTest::newRow("Nascondi") << "Nascondi" << 1;
    QTest::newRow("Esci") << "Esci" << 2;
}

void TrayIconTest::menuActions()
{
    QFETCH(QString, action);
    QFETCH(int, requested);
    TrayIcon tray(TallyboxIcon(), [] { return true; });
    QSignalSpy checkNow(&tray, &TrayIcon::checkNowRequested);
    QSignalSpy toggle(&tray, &TrayIcon::toggleWindowRequested);
    QSignalSpy quit(&tray, &TrayIcon::quitRequested);
    // The requested column indexes the three spies, so row 1 expects only toggleWindowRequested,
    // fired once.
    ActionNamed(tray.menu(), action)->trigger();
    const QList<int> counts = {int(checkNow.count()), int(toggle.count()), int(quit.count())};
    QList<int> expected = {0, 0, 0};
    expected[requested] = 1;
    QCOMPARE(counts, expected);
}

void TrayIconTest::accountsReachTheIconAndMenu()
{
    TrayIcon tray(TallyboxIcon(), [] { return true; });
    QSignalSpy chosen(&tray, &TrayIcon::accountChosen);
    // The "&" in "R&D" would mark a mnemonic in a menu entry, so the entry text doubles it to
    // "R&&D". The path sent by accountChosen stays unescaped.
    const QList<TrayAccount> accounts = {{"/a/lavoro.tlbx", "lavoro", 3, {}},
                                         {"/a/R&D.tlbx", "R&D", 2, "Il server non risponde"}};
    tray.ShowAccounts(accounts);
    QCOMPARE(tray.icon().toolTip(), TrayToolTip(accounts));
    // The badge is the total; R&D's failure marks the icon.
    QCOMPARE(IconImage(tray.icon().icon()), IconImage(IconWithFailure(IconWithCount(TallyboxIcon(), 5))));
    QCOMPARE(ActionTexts(tray.menu()),
             (QStringList{"lavoro (3)", "R&&D (2)", QString(), "Controlla ora", "Nascondi", QString(), "Esci"}));
    ActionNamed(tray.menu(), "R&&D (2)")->trigger();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toString(), QString("/a/R&D.tlbx"));

    // Shown again, the entries are replaced, not added to.
    tray.ShowAccounts({{"/a/lavoro.tlbx", "lavoro", 0, {}}});
    QCOMPARE(ActionTexts(tray.menu()), (QStringList{"lavoro (0)", QString(), "Controlla ora", "Nascondi", QString(), "Esci"}));
    QCOMPARE(IconImage(tray.icon().icon()), IconImage(TallyboxIcon()));
}

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
