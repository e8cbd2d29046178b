// The benchmark of the mailbox check. Without arguments it runs everything and
// prints the table; the measuring processes it starts are this program again:
//   --check PORT ROWS      one timed check against a POP3 server
//   --silent PORT SECONDS  processor time while the server stays silent
#include "benchmark.h"
#include "programside.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc == 1) {
        QCoreApplication app(argc, argv);
        return RunBenchmark();
    }
    const bool check = argc == 4 && std::strcmp(argv[1], "--check") == 0;
    const bool silent = argc == 4 && std::strcmp(argv[1], "--silent") == 0;
    if (!check && !silent) {
        std::fprintf(stderr, "usage: %s [--check PORT ROWS | --silent PORT SECONDS]\n", argv[0]);
        return 2;
    }
    // Measured without a display, as the tests run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const quint16 port = quint16(std::atoi(argv[2]));
    const int amount = std::atoi(argv[3]);
    QApplication app(argc, argv);
    return check ? MeasureCheck(port, amount) : MeasureSilentWait(port, amount);
}
