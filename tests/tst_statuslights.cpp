/*
 * Checks the status lights. LightOn and LightOff swap each dim colour for its bright partner and
 * back, and leave any other fill and the border as they are. A grabbed LedShape paints its fill
 * inside its border. ConnectActivityTimer makes a QTimer dim the activity light after one 50 ms
 * tick and then stop. The switching rows are built from a table of dim/bright pairs. The timer
 * tests count ticks with QSignalSpy while QTRY_COMPARE runs the event loop.
 */
#include "app/statuslights.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace LedColors;

namespace {
// Picks whether a switching row applies LightOn or LightOff.
enum class Switch { On, Off };
}

class TestStatusLights : public QObject
{
    Q_OBJECT

private slots:
    void switching_data();
    void switching();
    void paintsFillInsideDimBorder();
    void activityFlashDimsAfterOneTick();
    void activityTimerAloneDimsNothingUnlit();
};

void TestStatusLights::switching_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<Switch>("operation");
    QTest::addColumn<quint32>("expected");

    // Each pair gives a light's dim and bright colour. The four rows per pair cover both changes
    // and both no-ops, so LightOn must leave a lit light lit and LightOff must leave a dim one
    // dim.
    const struct { const char *name; quint32 dim; quint32 bright; } pairs[] = {
        {"red", DarkRed, Red}, {"green", DarkGreen, Green},
        {"orange", DuskyRed, Orange}, {"yellow", Olive, Yellow}};
    for (const auto &pair : pairs) {
        QTest::addRow("%s: dim on -> bright", pair.name) << pair.dim << Switch::On << pair.bright;
        QTest::addRow("%s: bright off -> dim", pair.name) << pair.bright << Switch::Off << pair.dim;
        QTest::addRow("%s: lit stays lit", pair.name) << pair.bright << Switch::On << pair.bright;
        QTest::addRow("%s: dim stays dim", pair.name) << pair.dim << Switch::Off << pair.dim;
    }
    // Colours in neither column, some a byte-order slip away from a real one.
    const quint32 foreign[] = {0x000000, 0xFFFFFF, 0x800000, 0xFF0000, 0x804040, 0xFF8000, 0x000100};
    // Each foreign colour must come through LightOn and LightOff unchanged, so the switch has to
    // recognise only the exact pair colours.
    for (quint32 colour : foreign) {
        QTest::addRow("foreign %06x on", colour) << colour << Switch::On << colour;
        QTest::addRow("foreign %06x off", colour) << colour << Switch::Off << colour;
    }
}

void TestStatusLights::switching()
{
    QFETCH(quint32, start);
    QFETCH(Switch, operation);
    QFETCH(quint32, expected);

    // LightOn and LightOff take a pointer and must change only the fill; the border is checked to
    // stay what the constructor set.
    const quint32 border = DarkGreen;
    LedShape light(border);
    light.setFillColor(start);
    operation == Switch::On ? LightOn(&light) : LightOff(&light);

    QCOMPARE(light.fillColor(), expected);
    QCOMPARE(light.borderColor(), border);
}

void TestStatusLights::paintsFillInsideDimBorder()
{
    // A new light is filled with its border colour, so the centre (4, 6) of a 9x13 grab and its
    // corner both read the same dim red.
    LedShape light(DarkRed);
    light.resize(9, 13);
    QImage dim = light.grab().toImage();
    QCOMPARE(dim.pixelColor(4, 6), QColor(0x80, 0x00, 0x00));
    QCOMPARE(dim.pixelColor(0, 0), QColor(0x80, 0x00, 0x00));

    LightOn(&light);
    QImage lit = light.grab().toImage();
    QCOMPARE(lit.pixelColor(4, 6), QColor(0xFF, 0x00, 0x00));
    // The corners of the 9x13 grab are (0,0), (8,0), (0,12) and (8,12), and all must keep the
    // border colour after switching on. The pixel (1,1), just inside, already shows the bright
    // fill.
    for (const QPoint corner : {QPoint(0, 0), QPoint(8, 0), QPoint(0, 12), QPoint(8, 12)})
        QCOMPARE(lit.pixelColor(corner), QColor(0x80, 0x00, 0x00));
    QCOMPARE(lit.pixelColor(1, 1), QColor(0xFF, 0x00, 0x00));

    // DuskyRed lights to Orange, so the orange pair is checked through painting as well as through
    // fillColor.
    LedShape orange(DuskyRed);
    orange.resize(9, 13);
    LightOn(&orange);
    QCOMPARE(orange.grab().toImage().pixelColor(4, 6), QColor(0xFF, 0x80, 0x00));
}

void TestStatusLights::activityFlashDimsAfterOneTick()
{
    LedShape activity(DuskyRed);
    QTimer ledTimer;
    // ConnectActivityTimer sets the 50 ms interval but does not start the timer; the caller starts
    // it at each flash.
    ConnectActivityTimer(&ledTimer, &activity);
    QCOMPARE(ledTimer.interval(), 50);
    QVERIFY(!ledTimer.isActive());
    QSignalSpy ticks(&ledTimer, &QTimer::timeout);

    // LightOn brightens at once; the dimming waits for the timer's tick.
    LightOn(&activity);
    ledTimer.start();
    QCOMPARE(activity.fillColor(), Orange);

    // QTRY_COMPARE runs the event loop until the tick has dimmed the fill. A single tick and an
    // inactive timer afterwards show that the timer stops itself.
    QTRY_COMPARE(activity.fillColor(), DuskyRed);
    QCOMPARE(ticks.count(), 1);
    QVERIFY(!ledTimer.isActive());
    QCOMPARE(activity.borderColor(), DuskyRed);

    // The next arrival flashes again.
    LightOn(&activity);
    // A second flash goes the same way, so the connection survives the first tick and the tick
    // count reaches 2.
    ledTimer.start();
    QCOMPARE(activity.fillColor(), Orange);
    QTRY_COMPARE(activity.fillColor(), DuskyRed);
    QCOMPARE(ticks.count(), 2);
    QVERIFY(!ledTimer.isActive());
}

void TestStatusLights::activityTimerAloneDimsNothingUnlit()
{
    LedShape activity(DuskyRed);
    QTimer ledTimer;
    ConnectActivityTimer(&ledTimer, &activity);
    QSignalSpy ticks(&ledTimer, &QTimer::timeout);

    // With no flash first, the tick finds the light already dim and must leave it DuskyRed.
    ledTimer.start();
    QVERIFY(ticks.wait());
    QVERIFY(!ledTimer.isActive());
    QCOMPARE(activity.fillColor(), DuskyRed);
}

QTEST_MAIN(TestStatusLights)
#include "tst_statuslights.moc"
