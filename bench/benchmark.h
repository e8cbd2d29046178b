#pragma once

// The whole benchmark, run from the parent process: generated mailboxes
// served by a private Dovecot, each measurement in a fresh process, the
// median of several runs, and a table with the targets. Returns 0 when every
// target is met, 1 when one is missed, 2 when something could not be measured.
int RunBenchmark();

// The watch's part of RunBenchmark alone, with its own table.
int RunWatchBenchmark();

// For profiling: serves a generated mailbox of count messages from a private
// Dovecot on loopback, through a DelayProxy when roundTripMs is not 0,
// prints the port to connect to, and stops when standard input ends.
int ServeMailbox(int count, int roundTripMs);
