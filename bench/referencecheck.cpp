// The C++ reference clients the benchmark holds the program's check against:
//   tallybox_reference_check pipelined|one-flight HOST PORT USER PASSWORD [WINDOW]
// Checks the mailbox with ReferenceSession (WINDOW TOPs in flight, 500 unless
// given), times it from connecting to the last TOP reply, sends QUIT after the
// clock has stopped and prints its figures as key=value pairs.
#include "referencesession.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

constexpr std::size_t DefaultWindow = 500;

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

} // namespace

int main(int argc, char *argv[])
{
    const bool pipelined = argc >= 6 && std::strcmp(argv[1], "pipelined") == 0;
    const bool oneFlight = argc >= 6 && std::strcmp(argv[1], "one-flight") == 0;
    const std::size_t window = argc == 7 ? std::strtoul(argv[6], nullptr, 10) : DefaultWindow;
    if ((!pipelined && !oneFlight) || argc > 7 || window == 0) {
        std::fprintf(stderr, "usage: %s pipelined|one-flight HOST PORT USER PASSWORD [WINDOW]\n", argv[0]);
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const double startCpuMs = ProcessorMs();
        ReferenceSession session(argv[2], argv[3], pipelined ? Flight::Pipelined : Flight::OneFlight, window);
        const std::vector<MessageRow> &rows = session.check(argv[4], argv[5]);
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        const double cpuMs = ProcessorMs() - startCpuMs;
        session.quit();
        // How many rows have all three fields: a scan that found nothing would be fast for nothing.
        std::size_t complete = 0;
        for (const MessageRow &row : rows)
            complete += !row.shown.from.empty() && !row.shown.to.empty() && !row.shown.subject.empty();
        std::printf("elapsed_ms=%.1f cpu_ms=%.1f rows=%zu complete=%zu window=%zu peak_kib=%ld\n", elapsed.count(),
                    cpuMs, rows.size(), complete, window, PeakResidentKiB());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
