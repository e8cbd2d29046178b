// A screen of 1600 x 1000 pixels at twice the scale, as a high-density
// laptop gives: 800 x 500 for the program, less than the window's design
// at that scale. The window is placed and sized inside it all the same.
// The screen draws no frames: a frame is the window manager's, once shown.
#include "app/windowplacement.h"

#include "sessionfixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

class SmallScreenTest : public QObject {
    Q_OBJECT

private slots:
    void firstWindowFitsTheScreen();
    void rememberedPlaceFitsTheScreen();

private:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

void SmallScreenTest::firstWindowFitsTheScreen()
{
    QCOMPARE(available(), QRect(0, 0, 800, 500));
    SessionFixture session(0);
    QVERIFY2(available().contains(session.window.geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(session.window.x())
                            .arg(session.window.y())
                            .arg(session.window.width())
                            .arg(session.window.height())));
    // Moved, not shrunk, where it fits.
    QCOMPARE(session.window.size(), FMain().size());
}

void SmallScreenTest::rememberedPlaceFitsTheScreen()
{
    SessionFixture first(0);
    // Left on a larger screen, low and to the right.
    first.window.setGeometry(QRect(QPoint(700, 450), QSize(900, 600)));
    QTRY_COMPARE(first.window.size(), QSize(900, 600));
    SaveWindowPlacement(first.window, first.folder.path());

    FMain next;
    next.Load(first.folder.path());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QVERIFY(available().contains(next.geometry()));
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TALLYBOX_TEST_DATA "/screens/1600x1000.json");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_smallscreen.moc"
