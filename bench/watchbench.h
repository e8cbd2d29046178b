#pragma once

#include <QString>

class Report;

// The watch over several accounts: ten accounts of one local Dovecot,
// watched at a one-minute interval by the program in a measuring process
// (MeasureWatchRounds). Adds the processor time between two rounds and the
// time of a round over all of them against the slowest account alone and
// the sum of all alone. False, with error, when it could not be measured.
bool MeasureWatchedAccounts(Report &report, QString &error);
