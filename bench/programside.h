#pragma once

#include <QString>

// What the program does, measured inside a process of its own so that the
// peak memory is the check's alone. Each prints its figures on standard
// output as key=value pairs and ends the process there, without closing the
// window; it returns an exit status only when the window did not come up.

// With its files in folder (the account file written there the first
// time), clicks "&Controlla" against the POP3 server on the loopback port as
// soon as the window is there and times the click (the button's release) to the
// end of the list's first paint after the last of expectedRows rows came and
// the check ended, with the processor time spent meanwhile (and since the
// process started) and how late the window answered events; then reads the
// peak memory.
int MeasureCheck(quint16 port, int expectedRows, const QString &folder);

// Clicks "&Controlla" against a server that never answers and reads the
// processor time the program uses in the first seconds of its wait.
int MeasureSilentWait(quint16 port, int seconds);

// Starts the program on the files folder, whose settings turn the watch on
// with a one-minute interval over several accounts, and times the watch's
// first round over all of them (the first account due to the last round's
// end), the processor time until the next one is due, a round over all of
// them due at once on the warm server, and then each account's round on its
// own, one after the other.
int MeasureWatchRounds(const QString &folder);
