#include "checkclients.h"

#include "dovecotserver.h"

#include <QCoreApplication>

namespace {

// The program and arguments that check the mailbox on the port, with what
// the clients other than the program need to log in.
std::pair<QString, QStringList> CommandLine(CheckClient client, const QString &python, const QString &port, int count,
                                            const QString &programFolder)
{
    const QStringList login = {QStringLiteral("127.0.0.1"), port, DovecotServer::user(), DovecotServer::password()};
    const QString reference = QCoreApplication::applicationDirPath() + QStringLiteral("/tallybox_reference_check");
    switch (client) {
    case CheckClient::Program:
        return {QCoreApplication::applicationFilePath(),
                {QStringLiteral("--check"), port, QString::number(count), programFolder}};
    case CheckClient::Poplib:
        return {python, QStringList{QStringLiteral(TALLYBOX_SOURCE_DIR "/bench/poplib_check.py")} + login};
    case CheckClient::Reference:
        // It remembers the count from its last check, as the program remembers the server.
        return {reference, login + QStringList{QString::number(count)}};
    }
    return {};
}

} // namespace

QString ClientName(CheckClient client)
{
    switch (client) {
    case CheckClient::Program:
        return QStringLiteral("program");
    case CheckClient::Poplib:
        return QStringLiteral("poplib");
    case CheckClient::Reference:
        return QStringLiteral("C++ reference");
    }
    return QString();
}

ChildFigures RunCheck(CheckClient client, const QString &python, quint16 port, int count, int timeoutMs,
                      const QString &programFolder)
{
    const auto [program, arguments] = CommandLine(client, python, QString::number(port), count, programFolder);
    ChildFigures figures = RunMeasuringProcess(program, arguments, timeoutMs);
    const double rows = figures.values.value(QStringLiteral("rows"));
    figures.values.insert(QStringLiteral("start_to_last_row_ms"),
                          figures.values.value(QStringLiteral("done_at_ms")) - figures.launchedAtMs);
    // Every generated message has the three fields: a reference that missed
    // them would be fast for nothing.
    const double complete = figures.values.value(QStringLiteral("complete"), rows);
    if (figures.ok && rows != count) {
        figures.ok = false;
        figures.error = QStringLiteral("%1 saw %2 messages, not %3").arg(ClientName(client)).arg(rows).arg(count);
    } else if (figures.ok && complete != rows) {
        figures.ok = false;
        figures.error = QStringLiteral("%1 found From, To and Subject in %2 of %3 messages")
                            .arg(ClientName(client)).arg(complete).arg(rows);
    }
    return figures;
}
