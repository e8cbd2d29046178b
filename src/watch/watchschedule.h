#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// When the watch's next round is due: every interval while the watch is on,
// the wait doubling after each failed round up to an hour (or the interval,
// when that is longer) and back to the interval after a round that went
// through. A round falls due only while the window is free (canStart); a
// busy window lets that turn pass.
class WatchSchedule : public QObject {
    Q_OBJECT
public:
    static constexpr int RealMinuteMs = 60000;

    // minuteMs: how long a minute lasts; tests shorten it.
    explicit WatchSchedule(std::function<bool()> canStart, int minuteMs = RealMinuteMs, QObject *parent = nullptr);

    void SetEnabled(bool enabled);
    void SetIntervalMinutes(int minutes);
    enum class RoundEnd { Succeeded, Failed, Interrupted };
    // A round that due started has ended; the next one is timed from now. A
    // round cut short by the user's own check says nothing of the server.
    void RoundFinished(RoundEnd end);

    // The wait before the next round, in minutes.
    int CurrentWaitMinutes() const;
    // Whether the next round is timed: on, and no round running.
    bool Waiting() const { return m_timer.isActive(); }

signals:
    void due();

private:
    void Arm();
    void Fire();

    std::function<bool()> m_canStart;
    int m_minuteMs;
    bool m_enabled = false;
    bool m_roundRunning = false;
    int m_intervalMinutes = 15;
    int m_failures = 0;
    QTimer m_timer;
};
