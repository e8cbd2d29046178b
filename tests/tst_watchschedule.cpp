/*
 * Checks WatchSchedule, which emits due when the next round may start and works out the wait from
 * how earlier rounds ended. A data-driven test reads CurrentWaitMinutes after a list of
 * RoundFinished calls. The other tests shrink a minute to MinuteMs milliseconds and time real due
 * signals with QSignalSpy and QElapsedTimer. Each schedule takes a predicate that is asked before
 * a round starts. SetEnabled(true), and RoundFinished while enabled, start a wait; an emitted due
 * or a disabled schedule stops it.
 */
#include "watch/watchschedule.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A minute of the schedule lasts this long here.
constexpr int MinuteMs = 5;
// Timers may fire a little early; a doubled wait still shows.
bool AtLeastAbout(qint64 elapsed, int minutes)
{
    // Allows timers to fire a quarter early: 4 minutes need 15 ms and 16 minutes need 60 ms, which
    // is still above the 40 ms of an undoubled 8-minute wait.
    return elapsed >= minutes * MinuteMs * 3 / 4;
}
using RoundEnd = WatchSchedule::RoundEnd;
} // namespace

// Lets the QTest data columns and QFETCH hold a list of round endings.
Q_DECLARE_METATYPE(QList<WatchSchedule::RoundEnd>)

class WatchScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void waitAfterRounds_data();
    void waitAfterRounds();

    void dueEveryIntervalWhileOn();
    void offMeansNoRound();
    void busyWindowLetsTheTurnPass();
    void noRoundWhileOneRuns();
    void failedRoundWaitsLonger();
};

void WatchScheduleTest::waitAfterRounds_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<RoundEnd>>("rounds");
    QTest::addColumn<int>("wait");
    QTest::newRow("first round") << 15 << QList<RoundEnd>{} << 15;
    QTest::newRow("after a success") << 15 << QList<RoundEnd>{RoundEnd::Succeeded} << 15;
    // Each failure doubles the interval, up to 60 minutes: 15 becomes 30, then 60, and it is still
    // 60 after five failures.
    QTest::newRow("one failure doubles") << 15 << QList<RoundEnd>{RoundEnd::Failed} << 30;
    QTest::newRow("two failures") << 15 << QList<RoundEnd>{RoundEnd::Failed, RoundEnd::Failed} << 60;
    QTest::newRow("never past an hour") << 15 << QList<RoundEnd>(5, RoundEnd::Failed) << 60;
    // From 1 minute, five failures give 1·2^5 = 32, which is under the cap; forty failures must
    // still land on 60.
    QTest::newRow("a minute, five failures") << 1 << QList<RoundEnd>(5, RoundEnd::Failed) << 32;
    QTest::newRow("a minute, many failures") << 1 << QList<RoundEnd>(40, RoundEnd::Failed) << 60;
    // A success brings back the plain interval, while Interrupted leaves the doubled 30 as it was.
    QTest::newRow("success resets") << 15 << QList<RoundEnd>{RoundEnd::Failed, RoundEnd::Failed, RoundEnd::Succeeded}
                                    << 15;
    QTest::newRow("interrupted counts neither way")
        << 15 << QList<RoundEnd>{RoundEnd::Failed, RoundEnd::Interrupted} << 30;
    // An interval above the cap is kept as set, neither lowered to 60 nor doubled.
    QTest::newRow("interval past an hour stays") << 90 << QList<RoundEnd>{RoundEnd::Failed} << 90;
}

void WatchScheduleTest::waitAfterRounds()
{
    QFETCH(int, interval);
    QFETCH(QList<RoundEnd>, rounds);
    QFETCH(int, wait);
    // No minute length is passed here, because this test only reads the computed wait and never
    // waits on a timer.
    WatchSchedule schedule([] { return true; });
    schedule.SetIntervalMinutes(interval);
    schedule.SetEnabled(true);
    for (const RoundEnd end : rounds)
        schedule.RoundFinished(end);
    QCOMPARE(schedule.CurrentWaitMinutes(), wait);
}

void WatchScheduleTest::dueEveryIntervalWhileOn()
{
    WatchSchedule schedule([] { return true; }, MinuteMs);
    schedule.SetIntervalMinutes(4);
    QSignalSpy due(&schedule, &WatchSchedule::due);
    QElapsedTimer clock;
    clock.start();
    schedule.SetEnabled(true);
    // The first due comes a full interval after enabling, not at once.
    QVERIFY(due.wait());
    QVERIFY(AtLeastAbout(clock.elapsed(), 4));
    // The next round is timed from the end of this one.
    clock.restart();
    schedule.RoundFinished(RoundEnd::Succeeded);
    QVERIFY(due.wait());
    QVERIFY(AtLeastAbout(clock.elapsed(), 4));
    QCOMPARE(due.count(), 2);
}

void WatchScheduleTest::offMeansNoRound()
{
    WatchSchedule schedule([] { return true; }, MinuteMs);
    schedule.SetIntervalMinutes(1);
    // The schedule does not wait before it is enabled, even with an interval set.
    QVERIFY(!schedule.Waiting());
    QSignalSpy due(&schedule, &WatchSchedule::due);
    schedule.SetEnabled(true);
    QVERIFY(schedule.Waiting());
    QVERIFY(due.wait());
    schedule.SetEnabled(false);
    // Finishing a round while the schedule is off must not start a new wait.
    schedule.RoundFinished(RoundEnd::Succeeded);
    QVERIFY(!schedule.Waiting());
    schedule.SetIntervalMinutes(3);
    QVERIFY(!schedule.Waiting());
}

void WatchScheduleTest::busyWindowLetsTheTurnPass()
{
    bool free = false;
    int asked = 0;
    WatchSchedule schedule(
        [&] {
            ++asked;
            return free;
        },
        MinuteMs);
    schedule.SetIntervalMinutes(1);
    QSignalSpy due(&schedule, &WatchSchedule::due);
    schedule.SetEnabled(true);
    // The predicate is asked at each 5 ms turn, and a busy answer lets the turn pass with no due;
    // three asks show that it keeps trying.
    QTRY_VERIFY(asked >= 3);
    QCOMPARE(due.count(), 0);
    free = true;
    QVERIFY(due.wait());
}

void WatchScheduleTest::noRoundWhileOneRuns()
{
    WatchSchedule schedule([] { return true; }, MinuteMs);
    schedule.SetIntervalMinutes(1);
    QSignalSpy due(&schedule, &WatchSchedule::due);
    schedule.SetEnabled(true);
    QVERIFY(due.wait());
    // Once due is emitted, the schedule stops waiting until RoundFinished reports that the round
    // has ended.
    QVERIFY(!schedule.Waiting());
    // Changing the interval meanwhile does not time another.
    schedule.SetIntervalMinutes(2);
    QVERIFY(!schedule.Waiting());
    schedule.RoundFinished(RoundEnd::Failed);
    QVERIFY(schedule.Waiting());
    QVERIFY(due.wait());
    QCOMPARE(due.count(), 2);
}

void WatchScheduleTest::failedRoundWaitsLonger()
{
    WatchSchedule schedule([] { return true; }, MinuteMs);
    schedule.SetIntervalMinutes(8);
    QSignalSpy due(&schedule, &WatchSchedule::due);
    schedule.SetEnabled(true);
    QVERIFY(due.wait());
    QElapsedTimer clock;
    clock.start();
    schedule.RoundFinished(RoundEnd::Failed);
    QVERIFY(due.wait());
    // An interval of 8 with one failure waits 16 minutes, which is 80 ms, and at least 60 ms of it
    // must pass.
    QVERIFY(AtLeastAbout(clock.elapsed(), 16));
}

QTEST_MAIN(WatchScheduleTest)
#include "tst_watchschedule.moc"
