#pragma once

#include <QtGlobal>

class QTimer;

// The monotonic clock at a few milliseconds' resolution, for work done at
// every line received: it costs a small fraction of the precise clock.
qint64 CoarseNowMs();

// Starts timer afresh, unless it is running and was started from here less
// than a few milliseconds before now; startedAt records when. Restarting a
// timer costs more than handling a line, so a time limit may run out that
// much early.
void RestartTimer(QTimer *timer, qint64 &startedAt, qint64 now);
