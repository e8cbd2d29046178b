/*
 * Runs the whole benchmark from the parent process, and serves one generated mailbox for
 * profiling. For each mailbox size in Plan, Benchmark writes the messages, starts a Dovecot on
 * them and checks once with the reference client so that indexing is paid before any timing. It
 * then measures each network of that size over Rounds rounds, behind a DelayProxy when the round
 * trip is not 0. Per-round values are gathered in lists keyed by client, reduced to medians in
 * CheckFigures, and written to the Report as plain figures or as targets against the constants
 * below. The silent wait and the watched accounts come last, and m_error carries the first
 * failure's reason up to run().
 */
#include "benchmark.h"

#include "checkclients.h"
#include "childrun.h"
#include "delayproxy.h"
#include "dovecotserver.h"
#include "mailboxgenerator.h"
#include "report.h"
#include "watchbench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// The folder under the source tree handed to each DovecotServer started in this file.
const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");

// A network the checks of a mailbox go over: a round trip of 0 is loopback
// straight to Dovecot, any other goes through a DelayProxy. The program is
// checked with the other clients, taking turns.
struct Network {
    int roundTripMs;
    QList<CheckClient> clients;
};

// One mailbox size and the networks it is checked over; all of them share one written mailbox and
// one server.
struct MailboxPlan {
    int messages;
    QList<Network> networks;
};

// poplib waits out a round trip per message: through the proxy it would make
// every round cost minutes and tell nothing, so it runs on loopback only.
const QList<CheckClient> WithPoplib = {CheckClient::Program, CheckClient::Poplib, CheckClient::Reference};
const QList<CheckClient> WithReference = {CheckClient::Program, CheckClient::Reference};
// The 1000-message mailbox is checked on loopback with poplib and over 20, 50 and 100 ms with the
// reference; the 10000-message one only over 20 ms.
const QList<MailboxPlan> Plan = {
    {1000, {{0, WithPoplib}, {20, WithReference}, {50, WithReference}, {100, WithReference}}},
    {10000, {{20, WithReference}}},
};
// Two cores shared with other work: a single check's time moves by a third
// from run to run with where the scheduler puts the processes.
constexpr int Rounds = 9;
// Each silent wait lasts SilentSeconds of wall time, so the three rounds take about half a minute.
constexpr int SilentRounds = 3;
constexpr int SilentSeconds = 10;
// Enough for a check on loopback; over a delay each message may add two
// round trips on top, for a client that waits out one per message.
constexpr int LoopbackCheckTimeoutMs = 150000;

// The most the program's time may be of another client's, for one mailbox and network.
struct RatioTarget {
    int messages;
    int roundTripMs;
    CheckClient client;
    double most;
};
// Read through MostRatio; a mailbox, network and client with no entry here are reported as a plain
// figure. On loopback the program must take at most half of poplib's time.
const QList<RatioTarget> RatioTargets = {
    {1000, 0, CheckClient::Poplib, 0.5},
    {1000, 20, CheckClient::Reference, 1.1},
    {1000, 50, CheckClient::Reference, 1.1},
    {1000, 100, CheckClient::Reference, 1.1},
    {10000, 20, CheckClient::Reference, 1.1},
};
// Held for every mailbox and network, unlike the memory and input delay bounds.
constexpr double MaxProcessorUsPerRow = 10;
// The peak memory and the input delay are held to their targets in the largest check.
constexpr int LargeMailbox = 10000;
constexpr double MaxPeakMB = 80;
constexpr double MaxInputDelayMs = 50;
// Over a 10 s wait, 1.0 % of a core is 100 ms of processor time.
constexpr double MaxWaitingCorePercent = 1.0;

// Medians over the rounds; each ratio is the median of the rounds' own ratios.
struct CheckFigures {
    // Each client's elapsed_ms, as the client itself reports it.
    QHash<CheckClient, double> ms;
    // From starting the client's process to its last row.
    QHash<CheckClient, double> fromStartMs;
    // The program's time over this client's; there is no entry for the program itself.
    QHash<CheckClient, double> programTo;
    // The client's cpu_ms in microseconds over the message count.
    QHash<CheckClient, double> processorUsPerRow;
    // Only the program's figures are kept for memory and input delay.
    double peakMB = 0;
    double inputDelayMs = 0;
};

// Flushed at once so progress shows while the benchmark runs, even when standard output is not a
// terminal.
void Progress(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

QString Seconds(double ms)
{
    return QString::number(ms / 1000, 'f', 3) + QStringLiteral(" s");
}

QString NetworkName(int roundTripMs)
{
    return roundTripMs == 0 ? QStringLiteral("loopback") : QStringLiteral("%1 ms round trip").arg(roundTripMs);
}

// The most allowed for the program / client ratio of this check, or 0 without a target.
double MostRatio(int messages, int roundTripMs, CheckClient client)
{
    // The first matching entry wins.
    for (const RatioTarget &target : RatioTargets) {
        if (target.messages == messages && target.roundTripMs == roundTripMs && target.client == client)
            return target.most;
    }
    return 0;
}

class Benchmark {
public:
    // Checks that a temporary folder, Dovecot and python3 are at hand before measuring anything,
    // then measures every mailbox of the plan, the silent wait and the watched accounts, in that
    // order. The first failure ends the run with 2; otherwise the exit code is 0 when every target
    // in the report is met and 1 when any is missed.
    int run()
    {
        if (!m_folder.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (DovecotServer::program().isEmpty())
            return fail(QStringLiteral("dovecot is not installed (scripts/install-deps.sh installs it)"));
        // Looked up once and passed to every check, though only the poplib client runs it.
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (m_python.isEmpty())
            return fail(QStringLiteral("python3 is not installed"));

        Report report;
        for (const MailboxPlan &mailbox : Plan) {
            if (!measureMailbox(mailbox, report))
                return fail(m_error);
        }
        double percent = 0;
        if (!measureSilentWait(percent))
            return fail(m_error);
        report.addTarget(QStringLiteral("processor time waiting %1 s for a silent server").arg(SilentSeconds),
                         QString::number(percent, 'f', 2) + QStringLiteral(" % of a core"),
                         QStringLiteral("< %1 %").arg(MaxWaitingCorePercent), percent < MaxWaitingCorePercent);
        if (!MeasureWatchedAccounts(report, m_error))
            return fail(m_error);

        Progress(QStringLiteral("\nMedians of %1 rounds of checks, of %2 silent waits:").arg(Rounds).arg(SilentRounds));
        report.print();
        return report.allTargetsMet() ? 0 : 1;
    }

private:
    // Always 2, for a benchmark that could not measure, kept apart from 1 for a missed target.
    int fail(const QString &why)
    {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(why));
        return 2;
    }

    // Writes the mailbox into the temporary folder, starts a server on it and indexes it with one
    // reference check, printing how long each of those three phases took, then measures every
    // network of the plan against that one server and adds its figures to the report.
    bool measureMailbox(const MailboxPlan &mailbox, Report &report)
    {
        const int count = mailbox.messages;
        QElapsedTimer phase;
        phase.start();
        const QString mail = m_folder.filePath(QStringLiteral("mail-%1").arg(count));
        if (!GenerateMailbox(mail, count)) {
            m_error = QStringLiteral("could not write the messages into ") + mail;
            return false;
        }
        // restart returns the time since the last start and starts counting again, so each phase
        // is timed on its own.
        const qint64 writtenMs = phase.restart();
        DovecotServer server(FixtureFolder, DovecotServer::Tls::Off, mail);
        if (!server.start()) {
            m_error = server.errorString();
            return false;
        }
        const qint64 startedMs = phase.restart();
        // The first session has Dovecot index the new mailbox; no run should pay for that.
        if (!runCheck(CheckClient::Reference, server.port(), count, 0, QString()).ok)
            return false;
        Progress(QStringLiteral("%1 messages: written in %2, server started in %3, indexed in %4")
                     .arg(count)
                     .arg(Seconds(double(writtenMs)), Seconds(double(startedMs)), Seconds(double(phase.elapsed()))));

        for (const Network &network : mailbox.networks) {
            CheckFigures figures;
            if (!measureNetwork(server.port(), count, network, figures))
                return false;
            addFigures(report, count, network, figures);
        }
        return true;
    }

    bool measureNetwork(quint16 serverPort, int count, const Network &network, CheckFigures &figures)
    {
        std::unique_ptr<DelayProxy> proxy;
        quint16 port = serverPort;
        if (network.roundTripMs > 0) {
            // The round trip is split into two one-way delays: 50 ms gives 25 ms each way, and an
            // odd round trip loses its half millisecond to integer division.
            proxy = std::make_unique<DelayProxy>(serverPort, std::chrono::milliseconds(network.roundTripMs / 2));
            if (!proxy->listen()) {
                m_error = QStringLiteral("no loopback port for the delaying proxy: ") + proxy->errorString();
                return false;
            }
            // Checks then go through the proxy; on loopback they go straight to the server's port.
            port = proxy->port();
        }
        Progress(QStringLiteral("%1 messages, %2:").arg(count).arg(NetworkName(network.roundTripMs)));
        // The program's files stay from one round to the next, as a user's do;
        // a first check, not measured, lets it remember the server as the
        // reference remembers the count.
        const QString programFolder =
            m_folder.filePath(QStringLiteral("program-%1-%2").arg(count).arg(network.roundTripMs));
        // One folder per mailbox size and network, such as program-1000-20, so what the program
        // remembers over one network does not carry into the next.
        if (!QDir().mkpath(programFolder)) {
            m_error = QStringLiteral("could not make ") + programFolder;
            return false;
        }
        if (!runCheck(CheckClient::Program, port, count, network.roundTripMs, programFolder).ok)
            return false;

        const QList<CheckClient> &clients = network.clients;
        QHash<CheckClient, QList<double>> ms;
        QHash<CheckClient, QList<double>> fromStartMs;
        QHash<CheckClient, QList<double>> programTo;
        QHash<CheckClient, QList<double>> processorUsPerRow;
        QList<double> peakMB;
        QList<double> inputDelayMs;
        for (int round = 0; round < Rounds; ++round) {
            // Each goes first in turn: a session leaves the server some work behind.
            QHash<CheckClient, ChildFigures> runs;
            for (qsizetype turn = 0; turn < clients.size(); ++turn) {
                // The starting client rotates: with three clients, round 0 runs Program, Poplib,
                // Reference; round 1 Poplib, Reference, Program; round 2 Reference, Program,
                // Poplib.
                const CheckClient client = clients.at((round + turn) % clients.size());
                runs[client] = runCheck(client, port, count, network.roundTripMs, programFolder);
                if (!runs[client].ok)
                    return false;
                ms[client] << runs[client].values.value(QStringLiteral("elapsed_ms"));
                fromStartMs[client] << runs[client].values.value(QStringLiteral("start_to_last_row_ms"));
                // cpu_ms made per message and in microseconds: 4 ms over 1000 messages gives 4 us
                // a row.
                processorUsPerRow[client] << runs[client].values.value(QStringLiteral("cpu_ms")) * 1000 / count;
            }
            // Memory and input delay come from the program's run of this round; every network in
            // Plan lists the program.
            const QHash<QString, double> &program = runs[CheckClient::Program].values;
            // peak_kib in decimal megabytes: 78125 KiB times 1024 over 1e6 is 80 MB.
            peakMB << program.value(QStringLiteral("peak_kib")) * 1024 / 1e6;
            inputDelayMs << program.value(QStringLiteral("input_p95_ms"));
            QStringList times;
            QStringList ratios;
            for (const CheckClient client : clients) {
                times << QStringLiteral("%1 %2 (%3 from its start)")
                             .arg(ClientName(client), Seconds(ms[client].last()), Seconds(fromStartMs[client].last()));
                if (client == CheckClient::Program)
                    continue;
                // Each round's ratio is taken from that round's own two times; the median of these
                // ratios, taken below, can differ from the ratio of the median times.
                programTo[client] << ms[CheckClient::Program].last() / ms[client].last();
                ratios << QStringLiteral("/ %1 %2").arg(ClientName(client)).arg(programTo[client].last(), 0, 'f', 2);
            }
            Progress(QStringLiteral("  round %1: %2; program %3; %4 us a row, peak %5 MB, input p95 %6 ms")
                         .arg(round + 1)
                         .arg(times.join(QStringLiteral(", ")), ratios.join(QStringLiteral(", ")))
                         .arg(processorUsPerRow[CheckClient::Program].last(), 0, 'f', 1)
                         .arg(peakMB.last(), 0, 'f', 1)
                         .arg(inputDelayMs.last(), 0, 'f', 1));
        }
        for (const CheckClient client : clients) {
            figures.ms[client] = Median(ms[client]);
            figures.fromStartMs[client] = Median(fromStartMs[client]);
            figures.processorUsPerRow[client] = Median(processorUsPerRow[client]);
            if (client != CheckClient::Program)
                figures.programTo[client] = Median(programTo[client]);
        }
        figures.peakMB = Median(peakMB);
        figures.inputDelayMs = Median(inputDelayMs);
        return true;
    }

    // Adds rows in a fixed order: each client's time, each client's time from its start, the
    // program's ratios, then processor time, memory and input delay. A ratio becomes a target only
    // where RatioTargets has an entry, and memory and input delay get a bound only for
    // LargeMailbox, because addBound takes a most of 0 as no target.
    static void addFigures(Report &report, int count, const Network &network, const CheckFigures &figures)
    {
        const QString prefix = QStringLiteral("%1 messages, %2: ").arg(count).arg(NetworkName(network.roundTripMs));
        for (const CheckClient client : network.clients)
            report.addFigure(prefix + ClientName(client), Seconds(figures.ms.value(client)));
        for (const CheckClient client : network.clients)
            report.addFigure(prefix + ClientName(client) + QStringLiteral(" from its start"),
                             Seconds(figures.fromStartMs.value(client)));
        for (const CheckClient client : network.clients) {
            if (client == CheckClient::Program)
                continue;
            const double ratio = figures.programTo.value(client);
            const double most = MostRatio(count, network.roundTripMs, client);
            const QString label = prefix + QStringLiteral("program / ") + ClientName(client);
            const QString value = QString::number(ratio, 'f', 2);
            if (most > 0)
                report.addTarget(label, value, QStringLiteral("<= %1").arg(most, 0, 'f', 2), ratio <= most);
            else
                report.addFigure(label, value);
        }
        const double programUs = figures.processorUsPerRow.value(CheckClient::Program);
        report.addTarget(prefix + QStringLiteral("program processor time a row"),
                         QString::number(programUs, 'f', 1) + QStringLiteral(" us"),
                         QStringLiteral("<= %1 us").arg(MaxProcessorUsPerRow), programUs <= MaxProcessorUsPerRow);
        // The reference's processor time is shown beside the program's, with no target.
        report.addFigure(prefix + ClientName(CheckClient::Reference) + QStringLiteral(" processor time a row"),
                         QString::number(figures.processorUsPerRow.value(CheckClient::Reference), 'f', 1)
                             + QStringLiteral(" us"));
        const bool large = count == LargeMailbox;
        addBound(report, prefix + QStringLiteral("program peak memory"), figures.peakMB, QStringLiteral("MB"),
                 large ? MaxPeakMB : 0);
        addBound(report, prefix + QStringLiteral("program input delay, 95th percentile"), figures.inputDelayMs,
                 QStringLiteral("ms"), large ? MaxInputDelayMs : 0);
    }

    // A figure with the most it may be, or without a target when that is 0.
    static void addBound(Report &report, const QString &label, double value, const QString &unit, double most)
    {
        // One decimal and the unit, as in 63.4 MB.
        const QString text = QString::number(value, 'f', 1) + u' ' + unit;
        if (most > 0)
            report.addTarget(label, text, QStringLiteral("<= %1 %2").arg(most).arg(unit), value <= most);
        else
            report.addFigure(label, text);
    }

    // Runs this same executable with --silent against a loopback listener that accepts and stays
    // quiet, SilentRounds times, each allowed 20 s beyond SilentSeconds before it is killed. The
    // child's cpu_ms over wall_ms gives its share of a core: 50 ms over 10000 ms is 0.5 %. The
    // median of the rounds goes to percent.
    bool measureSilentWait(double &percent)
    {
        // Accepts connections and never says a word.
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no loopback listener: ") + silent.errorString();
            return false;
        }
        QList<double> percents;
        for (int round = 1; round <= SilentRounds; ++round) {
            const ChildFigures wait = RunMeasuringProcess(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--silent"), QString::number(silent.serverPort()), QString::number(SilentSeconds)},
                (SilentSeconds + 20) * 1000);
            if (!wait.ok) {
                m_error = wait.error;
                return false;
            }
            percents << 100 * wait.values.value(QStringLiteral("cpu_ms")) / wait.values.value(QStringLiteral("wall_ms"));
            Progress(QStringLiteral("silent server, run %1: %2 % of a core").arg(round).arg(percents.last(), 0, 'f', 2));
        }
        percent = Median(percents);
        return true;
    }

    // The timeout adds two round trips per message to the loopback allowance: 1000 messages at 100
    // ms give 150000 + 200000 = 350000 ms. A failed check also leaves its reason in m_error for
    // run() to report.
    ChildFigures runCheck(CheckClient client, quint16 port, int count, int roundTripMs, const QString &programFolder)
    {
        const int timeoutMs = LoopbackCheckTimeoutMs + 2 * count * roundTripMs;
        ChildFigures figures = RunCheck(client, m_python, port, count, timeoutMs, programFolder);
        if (!figures.ok)
            m_error = figures.error;
        return figures;
    }

    // Holds every generated mailbox and program folder, and is removed with the Benchmark.
    QTemporaryDir m_folder;
    QString m_python;
    QString m_error;
};

} // namespace

int RunBenchmark()
{
    return Benchmark().run();
}

// Uses RunBenchmark's exit codes: 2 when the accounts could not be measured, else 0 or 1 by the
// targets.
int RunWatchBenchmark()
{
    Report report;
    QString error;
    if (!MeasureWatchedAccounts(report, error)) {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(error));
        return 2;
    }
    report.print();
    return report.allTargetsMet() ? 0 : 1;
}

int ServeMailbox(int count, int roundTripMs)
{
    QTemporaryDir folder;
    const QString mail = folder.filePath(QStringLiteral("mail"));
    if (!folder.isValid() || !GenerateMailbox(mail, count)) {
        std::fprintf(stderr, "could not write the messages\n");
        return 2;
    }
    DovecotServer server(FixtureFolder, DovecotServer::Tls::Off, mail);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    quint16 port = server.port();
    // Built even on loopback, but it only listens, and only takes over the port, when the round
    // trip is not 0.
    DelayProxy proxy(server.port(), std::chrono::milliseconds(roundTripMs / 2));
    if (roundTripMs > 0) {
        if (!proxy.listen()) {
            std::fprintf(stderr, "%s\n", qPrintable(proxy.errorString()));
            return 2;
        }
        port = proxy.port();
    }
    Progress(QStringLiteral("port=%1 user=%2 password=%3 (%4, until standard input ends)")
                 .arg(port)
                 .arg(DovecotServer::user(), DovecotServer::password(), NetworkName(roundTripMs)));
    // The proxy works in the event loop, which runs until standard input ends.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // A read of 0 bytes is end of input and a negative one an error; both quit the loop. Disabling
    // the notifier first keeps it from firing again on the ended input. What is read is thrown
    // away.
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[4096];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // Returns when the lambda above quits the loop.
    return QCoreApplication::exec();
}
