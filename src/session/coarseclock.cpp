/*
 * Reads the coarse monotonic clock in milliseconds and throttles timer restarts to one per 10 ms.
 */
#include "session/coarseclock.h"

#include <QTimer>

#include <time.h>

namespace {
constexpr qint64 RestartGranularityMs = 10;
}

qint64 CoarseNowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void RestartTimer(QTimer *timer, qint64 &startedAt, qint64 now)
{
    // An inactive timer is always started, however recent startedAt is.
    if (timer->isActive() && now - startedAt < RestartGranularityMs)
        return;
    timer->start();
    startedAt = now;
}
