/*
 * Starts a child process, waits for it in a nested event loop so that this process's own servers
 * keep running, kills it at the deadline, and turns the key=value tokens on its standard output
 * into numbers. ok is set only when the process started, ended before the deadline and exited
 * normally with code 0; otherwise error says which of these went wrong.
 */
#include "childrun.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

ChildFigures RunMeasuringProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ChildFigures result;
    QProcess process;
    bool timedOut = false;
    // Taken before starting, so a time measured from it includes the child's own startup.
    result.launchedAtMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    process.start(program, arguments);
    if (process.waitForStarted()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &process, &QProcess::kill);
        deadline.start(timeoutMs);
        // The child may already have ended before the signal was connected; then nothing would
        // quit the loop, so it is not entered.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        process.waitForFinished();
        // The single-shot deadline is no longer active only once it has fired, which means the
        // kill ended the process.
        timedOut = !deadline.isActive();
    }

    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A token without '=', with an empty key or with a value that is not a number is skipped; a
    // repeated key keeps its last value.
    for (const QString &pair : output.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        bool number = false;
        const double value = pair.mid(equals + 1).toDouble(&number);
        if (equals > 0 && number)
            result.values.insert(pair.left(equals), value);
    }
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.error() == QProcess::FailedToStart)
        result.error = QStringLiteral("could not run ") + program + QStringLiteral(": ") + process.errorString();
    else if (timedOut)
        result.error = QStringLiteral("%1 took more than %2 s").arg(program).arg(timeoutMs / 1000);
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        result.error = QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(u' '), errors);
    else
        result.ok = true;
    return result;
}
