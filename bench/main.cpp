// The benchmark of the mailbox check. Without arguments it runs everything and
// prints the table; the measuring processes it starts are this program again:
//   --check PORT ROWS FOLDER
//                          one timed check against a POP3 server, the program's
//                          files in FOLDER
//   --silent PORT SECONDS  processor time while the server stays silent
//   --watch FOLDER         the watch's rounds over the accounts of a files folder
// and, to measure the watch alone:
//   --watched              ten watched accounts on a local server
// and, to profile a measuring process by hand:
//   --serve COUNT [ROUND_TRIP_MS]
//                          a generated mailbox served until standard input ends,
//                          through the delaying proxy when a round trip is given
#include "app/application.h"
#include "benchmark.h"
#include "programside.h"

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
    if (argc == 2 && std::strcmp(argv[1], "--watched") == 0) {
        QCoreApplication app(argc, argv);
        return RunWatchBenchmark();
    }
    if (argc == 3 && std::strcmp(argv[1], "--watch") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        const std::unique_ptr<QApplication> app = CreateApplication(argc, argv);
        return MeasureWatchRounds(QString::fromLocal8Bit(argv[2]));
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return ServeMailbox(std::atoi(argv[2]), argc == 4 ? std::atoi(argv[3]) : 0);
    }
    const bool check = argc == 5 && std::strcmp(argv[1], "--check") == 0;
    const bool silent = argc == 4 && std::strcmp(argv[1], "--silent") == 0;
    if (!check && !silent) {
        std::fprintf(stderr,
                     "usage: %s [--check PORT ROWS FOLDER | --silent PORT SECONDS | --watch FOLDER | --watched "
                     "| --serve COUNT [ROUND_TRIP_MS]]\n",
                     argv[0]);
        return 2;
    }
    // Measured without a display, as the tests run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const quint16 port = quint16(std::atoi(argv[2]));
    const int amount = std::atoi(argv[3]);
    // Made as the program makes it: the event dispatcher is part of what is measured.
    const std::unique_ptr<QApplication> app = CreateApplication(argc, argv);
    return check ? MeasureCheck(port, amount, QString::fromLocal8Bit(argv[4])) : MeasureSilentWait(port, amount);
}
