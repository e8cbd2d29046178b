#pragma once

// Starts the program over, once, with glibc's malloc asked for transparent
// huge pages. A check of a large mailbox grows the heap by a few megabytes,
// and faulting that in one 4 KiB page at a time costs about a third of the
// check's processor time on a virtual machine; with 2 MiB pages it is a
// few faults. The variable is restored after the restart, so that programs
// started from here run as the user's environment says. Where the restart is
// not possible the program simply goes on.
void StartWithLargeHeapPages(char **argv);
