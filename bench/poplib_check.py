#!/usr/bin/env python3
"""The reference for the benchmark: the mailbox check as a user might write it
with poplib. Logs in, sends LIST, then TOP n 0 for every message, and prints
the time from connecting to the last reply (and the processor time, and the
steady clock's reading at the last reply, for a parent to time the process
from its start).

usage: poplib_check.py HOST PORT USER PASSWORD
"""
import poplib
import sys
import time


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    start = time.perf_counter()
    start_cpu = time.process_time()
    mailbox = poplib.POP3(host, port, timeout=30)
    mailbox.user(user)
    mailbox.pass_(password)
    _, listing, _ = mailbox.list()
    headers = [mailbox.top(number, 0)[1] for number in range(1, len(listing) + 1)]
    done_at = time.monotonic()
    elapsed = time.perf_counter() - start
    cpu = time.process_time() - start_cpu
    # Left like the program's check leaves it, without QUIT: the server's
    # work after a QUIT would fall on whichever session comes next.
    mailbox.close()
    print(f"elapsed_ms={elapsed * 1000:.1f} done_at_ms={done_at * 1000:.3f} cpu_ms={cpu * 1000:.1f} "
          f"rows={len(headers)}")


if __name__ == "__main__":
    main()
