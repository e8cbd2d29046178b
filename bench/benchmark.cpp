#include "benchmark.h"

#include "childrun.h"
#include "dovecotserver.h"
#include "mailboxgenerator.h"
#include "report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");
const QString PoplibScript = QStringLiteral(TALLYBOX_SOURCE_DIR "/bench/poplib_check.py");
const QList<int> MailboxSizes = {1000, 10000};
// Two cores shared with other work: single runs are noisy, and a check's
// time moves by a third from run to run with where the scheduler puts the
// two processes. Each round runs the program and poplib back to back, and
// the ratio is the median of the rounds' own ratios.
constexpr int CheckRounds = 7;
constexpr int SilentRounds = 3;
constexpr int SilentSeconds = 10;
constexpr int CheckTimeoutMs = 150000;

constexpr double MaxRatio = 1.0;
constexpr double MaxPeakMB = 150;
constexpr double MaxWaitingCorePercent = 1.0;

struct CheckFigures {
    double programMs = 0;
    double poplibMs = 0;
    double ratio = 0;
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
        for (const int count : MailboxSizes) {
            CheckFigures figures;
            if (!measureMailbox(count, figures))
                return fail(m_error);
            const double ratio = figures.ratio;
            const QString size = QString::number(count);
            report.addFigure(QStringLiteral("check of %1 messages, program").arg(size), Seconds(figures.programMs));
            report.addFigure(QStringLiteral("check of %1 messages, poplib").arg(size), Seconds(figures.poplibMs));
            report.addTarget(QStringLiteral("check of %1 messages, program / poplib").arg(size),
                             QString::number(ratio, 'f', 2), QStringLiteral("<= %1").arg(MaxRatio, 0, 'f', 2),
                             ratio <= MaxRatio);
            const QString peakLabel = QStringLiteral("peak memory with %1 rows").arg(size);
            const QString peak = QString::number(figures.peakMB, 'f', 1) + QStringLiteral(" MB");
            if (count == MailboxSizes.last())
                report.addTarget(peakLabel, peak, QStringLiteral("<= %1 MB").arg(MaxPeakMB), figures.peakMB <= MaxPeakMB);
            else
                report.addFigure(peakLabel, peak);
        }
        double percent = 0;
        if (!measureSilentWait(percent))
            return fail(m_error);
        report.addTarget(QStringLiteral("processor time waiting %1 s for a silent server").arg(SilentSeconds),
                         QString::number(percent, 'f', 2) + QStringLiteral(" % of a core"),
                         QStringLiteral("< %1 %").arg(MaxWaitingCorePercent), percent < MaxWaitingCorePercent);

        Progress(QStringLiteral("\nMedians of %1 rounds of checks, %2 silent waits:").arg(CheckRounds).arg(SilentRounds));
        report.print();
        return report.allTargetsMet() ? 0 : 1;
    }

private:
    int fail(const QString &why)
    {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(why));
        return 2;
    }

    bool measureMailbox(int count, CheckFigures &figures)
    {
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
        if (!runPoplib(server.port(), count).ok)
            return false;
        Progress(QStringLiteral("%1 messages: written in %2, server started in %3, indexed in %4")
                     .arg(count)
                     .arg(Seconds(double(writtenMs)), Seconds(double(startedMs)), Seconds(double(phase.elapsed()))));

        QList<double> programMs;
        QList<double> poplibMs;
        QList<double> ratios;
        QList<double> peakMB;
        for (int round = 1; round <= CheckRounds; ++round) {
            // Each goes first in turn: a session leaves the server some work behind.
            const bool programFirst = round % 2 == 1;
            ChildFigures program;
            ChildFigures poplib;
            if (programFirst && !(program = runProgram(server.port(), count)).ok)
                return false;
            if (!(poplib = runPoplib(server.port(), count)).ok)
                return false;
            if (!programFirst && !(program = runProgram(server.port(), count)).ok)
                return false;
            programMs << program.values.value(QStringLiteral("elapsed_ms"));
            poplibMs << poplib.values.value(QStringLiteral("elapsed_ms"));
            ratios << programMs.last() / poplibMs.last();
            peakMB << program.values.value(QStringLiteral("peak_kib")) * 1024 / 1e6;
            Progress(QStringLiteral("  round %1: program %2, poplib %3, ratio %4, peak %5 MB")
                         .arg(round)
                         .arg(Seconds(programMs.last()), Seconds(poplibMs.last()))
                         .arg(ratios.last(), 0, 'f', 2)
                         .arg(peakMB.last(), 0, 'f', 1));
        }
        figures = {Median(programMs), Median(poplibMs), Median(ratios), Median(peakMB)};
        return true;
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
            const ChildFigures wait = runMeasuring(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--silent"), QString::number(silent.serverPort()), QString::number(SilentSeconds)},
                (SilentSeconds + 20) * 1000);
            if (!wait.ok)
                return false;
            percents << 100 * wait.values.value(QStringLiteral("cpu_ms")) / wait.values.value(QStringLiteral("wall_ms"));
            Progress(QStringLiteral("silent server, run %1: %2 % of a core").arg(round).arg(percents.last(), 0, 'f', 2));
        }
        percent = Median(percents);
        return true;
    }

    ChildFigures runProgram(quint16 port, int count)
    {
        return runMeasuring(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--check"), QString::number(port), QString::number(count)}, CheckTimeoutMs);
    }

    ChildFigures runPoplib(quint16 port, int count)
    {
        ChildFigures figures = runMeasuring(m_python,
                                            {PoplibScript, QStringLiteral("127.0.0.1"), QString::number(port),
                                             DovecotServer::user(), DovecotServer::password()},
                                            CheckTimeoutMs);
        if (figures.ok && figures.values.value(QStringLiteral("rows")) != count) {
            figures.ok = false;
            m_error = QStringLiteral("poplib saw %1 messages, not %2").arg(figures.values.value(QStringLiteral("rows"))).arg(count);
        }
        return figures;
    }

    ChildFigures runMeasuring(const QString &program, const QStringList &arguments, int timeoutMs)
    {
        ChildFigures figures = RunMeasuringProcess(program, arguments, timeoutMs);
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

int ServeMailbox(int count)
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
    Progress(QStringLiteral("port=%1 user=%2 password=%3 (until standard input ends)")
                 .arg(server.port())
                 .arg(DovecotServer::user(), DovecotServer::password()));
    while (std::getchar() != EOF) {
    }
    return 0;
}
