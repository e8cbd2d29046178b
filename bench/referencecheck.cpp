// The C++ reference client the benchmark holds the program's check against:
//   tallybox_reference_check HOST PORT USER PASSWORD [REMEMBERED_COUNT]
// Checks the mailbox with ReferenceSession (REMEMBERED_COUNT TOPs in the
// flight after the login, none unless given), times it from connecting to
// the last TOP reply, sends QUIT after the clock has stopped and prints its
// figures as key=value pairs; done_at_ms is the steady clock's reading at the
// last reply, for a parent to time the process from its start.
#include "referencesession.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

double ProcessorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double SteadyMs(std::chrono::steady_clock::time_point when)
{
    return std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [REMEMBERED_COUNT]\n", argv[0]);
        return 2;
    }
    const std::size_t remembered = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 0;
    try {
        const auto start = std::chrono::steady_clock::now();
        const double startCpuMs = ProcessorMs();
        ReferenceSession session(argv[1], argv[2]);
        const std::vector<MessageRow> &rows = session.check(argv[3], argv[4], remembered);
        const auto done = std::chrono::steady_clock::now();
        const double cpuMs = ProcessorMs() - startCpuMs;
        session.quit();
        // How many rows have all three fields: a scan that found nothing would be fast for nothing.
        std::size_t complete = 0;
        for (const MessageRow &row : rows)
            complete += !row.shown.from.empty() && !row.shown.to.empty() && !row.shown.subject.empty();
        std::printf("elapsed_ms=%.1f done_at_ms=%.3f cpu_ms=%.1f rows=%zu complete=%zu peak_kib=%ld\n",
                    SteadyMs(done) - SteadyMs(start), SteadyMs(done), cpuMs, rows.size(), complete,
                    PeakResidentKiB());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
