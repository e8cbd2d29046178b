/*
 * Times one account's rounds with a single-shot timer. Arm starts the wait from now while on and
 * no round runs; Fire asks canStart and re-arms on a refusal, else marks a round running and emits
 * due, after which only RoundFinished re-arms.
 */
#include "watch/watchschedule.h"

#include <algorithm>

namespace {
constexpr int LongestBackoffMinutes = 60;
}

WatchSchedule::WatchSchedule(std::function<bool()> canStart, int minuteMs, QObject *parent)
    : QObject(parent),
      m_canStart(std::move(canStart)),
      m_minuteMs(minuteMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WatchSchedule::Fire);
}

void WatchSchedule::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    // Turning on or off clears the back-off.
    m_failures = 0;
    Arm();
}

void WatchSchedule::SetIntervalMinutes(int minutes)
{
    m_intervalMinutes = minutes;
    // A new interval restarts the wait from now.
    Arm();
}

void WatchSchedule::RoundFinished(RoundEnd end)
{
    m_roundRunning = false;
    // An interrupted round leaves the failure count as it was.
    if (end == RoundEnd::Succeeded)
        m_failures = 0;
    else if (end == RoundEnd::Failed)
        ++m_failures;
    Arm();
}

int WatchSchedule::CurrentWaitMinutes() const
{
    // With a 15 minute interval and 3 failures the wait goes 15, 30, 60 and stops there; with 90
    // the cap is 90 and no doubling happens.
    const int longest = std::max(m_intervalMinutes, LongestBackoffMinutes);
    int wait = m_intervalMinutes;
    for (int failure = 0; failure < m_failures && wait < longest; ++failure)
        wait *= 2;
    return std::min(wait, longest);
}

void WatchSchedule::Arm()
{
    m_timer.stop();
    // While a round runs its end re-arms the timer.
    if (m_enabled && !m_roundRunning)
        m_timer.start(CurrentWaitMinutes() * m_minuteMs);
}

void WatchSchedule::Fire()
{
    if (!m_canStart()) {
        Arm();
        return;
    }
    // Until RoundFinished, Arm starts no timer.
    m_roundRunning = true;
    emit due();
}
