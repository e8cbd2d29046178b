#include "app/tallyboxicon.h"
#include "watch/trayicon.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {
QStringList ActionTexts(QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

QAction *ActionNamed(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QImage Image(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void toolTip_data();
    void toolTip();
    void failureToolTip();
    void countIsDrawnOnTheIcon_data();
    void countIsDrawnOnTheIcon();

    void menuFollowsTheWindow_data();
    void menuFollowsTheWindow();
    void menuActions_data();
    void menuActions();
    void countAndFailureReachTheIcon();
};

void TrayIconTest::toolTip_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("text");
    QTest::newRow("three") << qsizetype(3) << "default (principale)"
                           << "Tallybox - 3 nuovi messaggi (default (principale))";
    QTest::newRow("one") << qsizetype(1) << "lavoro" << "Tallybox - 1 nuovo messaggio (lavoro)";
    QTest::newRow("none") << qsizetype(0) << "lavoro" << "Tallybox - nessun nuovo messaggio (lavoro)";
}

void TrayIconTest::toolTip()
{
    QFETCH(qsizetype, count);
    QFETCH(QString, account);
    QFETCH(QString, text);
    QCOMPARE(TrayToolTip(count, account), text);
}

void TrayIconTest::failureToolTip()
{
    QCOMPARE(TrayFailureToolTip("Errore, password errata..."), QString("Tallybox - Errore, password errata..."));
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
    const QImage plain = Image(TallyboxIcon());
    const QImage drawn = Image(IconWithCount(TallyboxIcon(), count));
    QCOMPARE(drawn.size(), plain.size());
    QCOMPARE(drawn != plain, marked);
    if (marked) {
        // The number sits in the lower right corner, the rest of the icon is as it was.
        QCOMPARE(drawn.copy(0, 0, 12, 12), plain.copy(0, 0, 12, 12));
        QVERIFY(Image(IconWithCount(TallyboxIcon(), count + 1)) != drawn || count > 99);
    }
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
    bool windowShown = !shown;
    TrayIcon tray(TallyboxIcon(), [&] { return windowShown; });
    windowShown = shown;
    tray.menu().popup(QPoint(0, 0));
    QCOMPARE(ActionTexts(tray.menu()), (QStringList{"Controlla ora", toggle, QString(), "Esci"}));
    tray.menu().hide();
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
    ActionNamed(tray.menu(), action)->trigger();
    const QList<int> counts = {int(checkNow.count()), int(toggle.count()), int(quit.count())};
    QList<int> expected = {0, 0, 0};
    expected[requested] = 1;
    QCOMPARE(counts, expected);
}

void TrayIconTest::countAndFailureReachTheIcon()
{
    TrayIcon tray(TallyboxIcon(), [] { return true; });
    tray.ShowCount(3, QStringLiteral("lavoro"));
    QCOMPARE(tray.icon().toolTip(), QString("Tallybox - 3 nuovi messaggi (lavoro)"));
    QCOMPARE(Image(tray.icon().icon()), Image(IconWithCount(TallyboxIcon(), 3)));

    tray.ShowFailure(QStringLiteral("Errore, login errato..."));
    QCOMPARE(tray.icon().toolTip(), QString("Tallybox - Errore, login errato..."));

    tray.ShowCount(0, QStringLiteral("lavoro"));
    QCOMPARE(Image(tray.icon().icon()), Image(TallyboxIcon()));
}

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
