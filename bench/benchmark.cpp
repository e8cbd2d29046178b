#include "benchmark.h"

#include "checkclients.h"
#include "childrun.h"
#include "delayproxy.h"
#include "dovecotserver.h"
#include "mailboxgenerator.h"
#include "report.h"

#include <QCoreApplication>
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

const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");

// A network the checks of a mailbox go over: a round trip of 0 is loopback
// straight to Dovecot, any other goes through a DelayProxy.
struct Network {
    int roundTripMs;
    int rounds;
};

struct MailboxPlan {
    int messages;
    QList<Network> networks;
};

// Two cores shared with other work: single runs are noisy, and on loopback a
// check's time moves by a third from run to run with where the scheduler puts
// the processes, so loopback gets more rounds. Over a delay the clients that
// wait out a round trip per message make every round cost minutes.
const QList<MailboxPlan> Plan = {
    {1000, {{0, 7}, {20, 5}, {50, 5}}},
    {10000, {{20, 5}}},
};
const QList<CheckClient> Clients = {CheckClient::Program, CheckClient::Poplib, CheckClient::Pipelined};
constexpr int SilentRounds = 3;
constexpr int SilentSeconds = 10;
// Enough for a check on loopback; over a delay each message may add two
// round trips on top, for the clients that wait out one per message.
constexpr int LoopbackCheckTimeoutMs = 150000;

constexpr double MaxRatioToPoplibOnLoopback = 0.7;
constexpr int PipelinedTargetRoundTripMs = 50;
constexpr double MaxRatioToPipelined = 1.5;
constexpr int PeakTargetMessages = 10000;
constexpr double MaxPeakMB = 150;
constexpr double MaxWaitingCorePercent = 1.0;

// Medians over the rounds; each ratio is the median of the rounds' own ratios.
struct CheckFigures {
    QHash<CheckClient, double> ms;
    double toPoplib = 0;
    double toPipelined = 0;
    double peakMB = 0;
};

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

class Benchmark {
public:
    int run()
    {
        if (!m_folder.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (DovecotServer::program().isEmpty())
            return fail(QStringLiteral("dovecot is not installed (scripts/install-deps.sh installs it)"));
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

        Progress(QStringLiteral("\nMedians of the rounds of checks, of %1 silent waits:").arg(SilentRounds));
        report.print();
        return report.allTargetsMet() ? 0 : 1;
    }

private:
    int fail(const QString &why)
    {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(why));
        return 2;
    }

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
        const qint64 writtenMs = phase.restart();
        DovecotServer server(FixtureFolder, DovecotServer::Tls::Off, mail);
        if (!server.start()) {
            m_error = server.errorString();
            return false;
        }
        const qint64 startedMs = phase.restart();
        // The first session has Dovecot index the new mailbox; no run should pay for that.
        if (!runCheck(CheckClient::Pipelined, server.port(), count, 0).ok)
            return false;
        Progress(QStringLiteral("%1 messages: written in %2, server started in %3, indexed in %4")
                     .arg(count)
                     .arg(Seconds(double(writtenMs)), Seconds(double(startedMs)), Seconds(double(phase.elapsed()))));

        for (const Network &network : mailbox.networks) {
            CheckFigures figures;
            if (!measureNetwork(server.port(), count, network, figures))
                return false;
            addFigures(report, count, network.roundTripMs, figures);
        }
        return true;
    }

    bool measureNetwork(quint16 serverPort, int count, const Network &network, CheckFigures &figures)
    {
        std::unique_ptr<DelayProxy> proxy;
        quint16 port = serverPort;
        if (network.roundTripMs > 0) {
            proxy = std::make_unique<DelayProxy>(serverPort, std::chrono::milliseconds(network.roundTripMs / 2));
            if (!proxy->listen()) {
                m_error = QStringLiteral("no loopback port for the delaying proxy: ") + proxy->errorString();
                return false;
            }
            port = proxy->port();
        }
        Progress(QStringLiteral("%1 messages, %2:").arg(count).arg(NetworkName(network.roundTripMs)));

        QHash<CheckClient, QList<double>> ms;
        QList<double> toPoplib;
        QList<double> toPipelined;
        QList<double> peakMB;
        for (int round = 0; round < network.rounds; ++round) {
            // Each goes first in turn: a session leaves the server some work behind.
            QHash<CheckClient, ChildFigures> runs;
            for (qsizetype turn = 0; turn < Clients.size(); ++turn) {
                const CheckClient client = Clients.at((round + turn) % Clients.size());
                runs[client] = runCheck(client, port, count, network.roundTripMs);
                if (!runs[client].ok)
                    return false;
                ms[client] << runs[client].values.value(QStringLiteral("elapsed_ms"));
            }
            const double program = ms[CheckClient::Program].last();
            toPoplib << program / ms[CheckClient::Poplib].last();
            toPipelined << program / ms[CheckClient::Pipelined].last();
            peakMB << runs[CheckClient::Program].values.value(QStringLiteral("peak_kib")) * 1024 / 1e6;
            QStringList times;
            for (const CheckClient client : Clients)
                times << ClientName(client) + QStringLiteral(" ") + Seconds(ms[client].last());
            Progress(QStringLiteral("  round %1: %2; program / poplib %3, program / pipelined %4, peak %5 MB")
                         .arg(round + 1)
                         .arg(times.join(QStringLiteral(", ")))
                         .arg(toPoplib.last(), 0, 'f', 2)
                         .arg(toPipelined.last(), 0, 'f', 2)
                         .arg(peakMB.last(), 0, 'f', 1));
        }
        for (const CheckClient client : Clients)
            figures.ms[client] = Median(ms[client]);
        figures.toPoplib = Median(toPoplib);
        figures.toPipelined = Median(toPipelined);
        figures.peakMB = Median(peakMB);
        return true;
    }

    static void addFigures(Report &report, int count, int roundTripMs, const CheckFigures &figures)
    {
        const QString prefix = QStringLiteral("%1 messages, %2: ").arg(count).arg(NetworkName(roundTripMs));
        for (const CheckClient client : Clients)
            report.addFigure(prefix + ClientName(client), Seconds(figures.ms.value(client)));
        addRatio(report, prefix + QStringLiteral("program / poplib"), figures.toPoplib,
                 roundTripMs == 0 ? MaxRatioToPoplibOnLoopback : 0);
        addRatio(report, prefix + QStringLiteral("program / pipelined"), figures.toPipelined,
                 roundTripMs == PipelinedTargetRoundTripMs ? MaxRatioToPipelined : 0);
        const QString peak = QString::number(figures.peakMB, 'f', 1) + QStringLiteral(" MB");
        if (count == PeakTargetMessages)
            report.addTarget(prefix + QStringLiteral("peak memory"), peak, QStringLiteral("<= %1 MB").arg(MaxPeakMB),
                             figures.peakMB <= MaxPeakMB);
        else
            report.addFigure(prefix + QStringLiteral("peak memory"), peak);
    }

    // A ratio with its target, or without one when the most allowed is 0.
    static void addRatio(Report &report, const QString &label, double ratio, double most)
    {
        const QString value = QString::number(ratio, 'f', 2);
        if (most > 0)
            report.addTarget(label, value, QStringLiteral("<= %1").arg(most, 0, 'f', 2), ratio <= most);
        else
            report.addFigure(label, value);
    }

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

    ChildFigures runCheck(CheckClient client, quint16 port, int count, int roundTripMs)
    {
        const int timeoutMs = LoopbackCheckTimeoutMs + 2 * count * roundTripMs;
        ChildFigures figures = RunCheck(client, m_python, port, count, timeoutMs);
        if (!figures.ok)
            m_error = figures.error;
        return figures;
    }

    QTemporaryDir m_folder;
    QString m_python;
    QString m_error;
};

} // namespace

int RunBenchmark()
{
    return Benchmark().run();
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
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[4096];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
