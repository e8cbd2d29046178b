/*
 * Measures the watch over ten accounts of a local Dovecot. MeasureWatchedAccounts starts the
 * server and gives conto1 to conto9 messages in steps of 20. It then runs MeasureOver twice, first
 * straight against the server on loopback and then through a delaying proxy, each in a fresh
 * folder. MeasureOver writes the account files and the settings that turn the watch on, and runs
 * this same executable with "--watch" in a child process. It then turns the child's key=value
 * figures into report lines. A failed file, server, proxy or child, or a child that reports fewer
 * accounts or any failure, returns false with error.
 */
#include "watchbench.h"

#include "childrun.h"
#include "delayproxy.h"
#include "dovecotserver.h"
#include "report.h"

#include "accounts/accountfile.h"
#include "app/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Both the users created and the files written follow this count, and the child must report
// exactly this many accounts.
constexpr int Accounts = 10;
// Different mailboxes, so that one account is the slowest.
constexpr int MessagesPerStep = 20;
// Two rounds a minute apart, then each account alone.
constexpr int MeasureTimeoutMs = 200000;
// A percentage of one core: 0.1 allows 1 ms of processor time per second of waiting.
constexpr double MaxIdleCorePercent = 0.1;
// "About as long as the slowest account, not the sum".
constexpr double MaxRoundToSum = 0.5;
// A network where a round waits for the server rather than works.
constexpr int WatchRoundTripMs = 20;

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray AccountBytes(const QString &login, quint16 port)
{
    // Four CR LF-ended lines: login, scrambled password, host and port.
    return (login + QStringLiteral("\r\n") + ScramblePassword(DovecotServer::password())
            + QStringLiteral("\r\n127.0.0.1\r\n") + QString::number(port) + QStringLiteral("\r\n"))
        .toLatin1();
}

QByteArray Message(int number)
{
    // Each message has From, To and Subject, so the rows the program shows have every field to
    // fill.
    return QStringLiteral("From: Mittente %1 <m%1@example.com>\r\nTo: x@example.com\r\nSubject: Messaggio %1\r\n\r\n"
                          "Testo del messaggio %1.\r\n")
        .arg(number)
        .toLatin1();
}
} // namespace

namespace {
// One run of the measuring process over the accounts in folder, which point at port.
bool MeasureOver(const QString &folder, const QStringList &users, quint16 port, int roundTripMs, Report &report,
                 QString &error)
{
    const QString files = QDir(folder).path() + QDir::separator();
    QStringList watched;
    for (int i = 0; i < Accounts; ++i) {
        // The first account goes in account.cfg and the others in files named after their logins.
        // The settings list all ten.
        watched << files + (i == 0 ? QStringLiteral("account.cfg") : users.at(i) + QStringLiteral(".tlbx"));
        if (!WriteFile(watched.last(), AccountBytes(users.at(i), port))) {
            error = QStringLiteral("could not write ") + watched.last();
            return false;
        }
    }
    {
        // Scoped, so QSettings is destroyed, and writes its file, before the child starts.
        QSettings settings(files + SettingsFileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("ControlloAutomatico/attivo"), true);
        settings.setValue(QStringLiteral("ControlloAutomatico/minuti"), 1);
        settings.setValue(QStringLiteral("ControlloAutomatico/account"), watched);
    }
    const QString network =
        roundTripMs == 0 ? QStringLiteral("loopback") : QStringLiteral("%1 ms round trip").arg(roundTripMs);
    std::printf("%d watched accounts at a one-minute interval, %s: two rounds, then each alone (two minutes)\n",
                Accounts, qPrintable(network));
    std::fflush(stdout);
    const ChildFigures run =
        RunMeasuringProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--watch"), folder}, MeasureTimeoutMs);
    if (!run.ok) {
        error = run.error;
        return false;
    }
    const QHash<QString, double> &values = run.values;
    // value() gives 0 for a missing key, so a child that printed no "accounts" figure fails here.
    if (values.value(QStringLiteral("accounts")) != Accounts || values.value(QStringLiteral("failed")) != 0) {
        error = QStringLiteral("the watch did not look into all %1 accounts without a failure").arg(Accounts);
        return false;
    }
    const double idleMs = values.value(QStringLiteral("idle_wall_ms"));
    // For example, 30 ms of processor time over 60000 ms of wall time is 0.05 %, under the 0.1 %
    // target.
    const double idlePercent = 100 * values.value(QStringLiteral("idle_cpu_ms")) / idleMs;
    const double firstMs = values.value(QStringLiteral("first_ms"));
    const double warmMs = values.value(QStringLiteral("warm_ms"));
    const double slowestMs = values.value(QStringLiteral("solo_slowest_ms"));
    const double sumMs = values.value(QStringLiteral("solo_sum_ms"));
    const QString prefix = QStringLiteral("watch, %1 accounts, %2: ").arg(Accounts).arg(network);
    const auto ms = [](double value) { return QString::number(value, 'f', 0) + QStringLiteral(" ms"); };
    report.addTarget(prefix + QStringLiteral("processor time between rounds (%1 s)").arg(idleMs / 1000, 0, 'f', 0),
                     QString::number(idlePercent, 'f', 3) + QStringLiteral(" % of a core"),
                     QStringLiteral("< %1 %").arg(MaxIdleCorePercent), idlePercent < MaxIdleCorePercent);
    report.addFigure(prefix + QStringLiteral("first round over all (the server's first logins)"), ms(firstMs));
    report.addFigure(prefix + QStringLiteral("round over all, warm"), ms(warmMs));
    report.addFigure(prefix + QStringLiteral("slowest account alone"), ms(slowestMs));
    report.addFigure(prefix + QStringLiteral("all accounts alone, one after the other"), ms(sumMs));
    // For example, a warm round of 900 ms against a slowest single account of 600 ms prints 1.50.
    report.addFigure(prefix + QStringLiteral("round over all / slowest alone"), QString::number(warmMs / slowestMs, 'f', 2));
    const QString label = prefix + QStringLiteral("round over all / all alone");
    const QString value = QString::number(warmMs / sumMs, 'f', 2);
    // On loopback a round is the server's processor time, which two cores cannot spread far.
    if (roundTripMs > 0)
        report.addTarget(label, value, QStringLiteral("<= %1").arg(MaxRoundToSum), warmMs / sumMs <= MaxRoundToSum);
    else
        report.addFigure(label, value);
    return true;
}
} // namespace

bool MeasureWatchedAccounts(Report &report, QString &error)
{
    QTemporaryDir folder;
    DovecotServer server(QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot"));
    QStringList users{DovecotServer::user()};
    for (int i = 1; i < Accounts; ++i) {
        users << QStringLiteral("conto%1").arg(i);
        // Users are added before start(); mail is delivered only after it.
        server.addUser(users.last());
    }
    if (!folder.isValid() || !server.start()) {
        error = folder.isValid() ? server.errorString() : QStringLiteral("no temporary folder");
        return false;
    }
    for (int i = 1; i < Accounts; ++i) {
        // Account i gets i × 20 messages, from conto1's 20 to conto9's 180. The first user gets
        // none here.
        for (int message = 0; message < i * MessagesPerStep; ++message) {
            if (!server.deliver(Message(message), QStringLiteral("m%1").arg(message), users.at(i))) {
                error = QStringLiteral("could not deliver the mail of ") + users.at(i);
                return false;
            }
        }
    }
    // The proxy is given half the 20 ms round trip.
    DelayProxy proxy(server.port(), std::chrono::milliseconds(WatchRoundTripMs / 2));
    if (!proxy.listen()) {
        error = QStringLiteral("no loopback port for the delaying proxy: ") + proxy.errorString();
        return false;
    }
    // Each run in a folder of its own: the first round of an account only learns what is there.
    QTemporaryDir delayed;
    // && runs the delayed measure only after the loopback one succeeded, so error holds the first
    // failure.
    return MeasureOver(folder.path(), users, server.port(), 0, report, error)
           && MeasureOver(delayed.path(), users, proxy.port(), WatchRoundTripMs, report, error);
}
