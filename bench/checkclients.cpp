#include "checkclients.h"

#include "dovecotserver.h"

#include <QCoreApplication>

namespace {

QString Script(const char *name)
{
    return QStringLiteral(TALLYBOX_SOURCE_DIR "/bench/") + QLatin1String(name);
}

} // namespace

QString ClientName(CheckClient client)
{
    switch (client) {
    case CheckClient::Program:
        return QStringLiteral("program");
    case CheckClient::Poplib:
        return QStringLiteral("poplib");
    case CheckClient::Pipelined:
        return QStringLiteral("pipelined");
    }
    return QString();
}

ChildFigures RunCheck(CheckClient client, const QString &python, quint16 port, int count, int timeoutMs)
{
    const QString portText = QString::number(port);
    const QStringList login = {QStringLiteral("127.0.0.1"), portText, DovecotServer::user(), DovecotServer::password()};
    ChildFigures figures;
    switch (client) {
    case CheckClient::Program:
        figures = RunMeasuringProcess(QCoreApplication::applicationFilePath(),
                                      {QStringLiteral("--check"), portText, QString::number(count)}, timeoutMs);
        break;
    case CheckClient::Poplib:
        figures = RunMeasuringProcess(python, QStringList{Script("poplib_check.py")} + login, timeoutMs);
        break;
    case CheckClient::Pipelined:
        figures = RunMeasuringProcess(python, QStringList{Script("pipelined_check.py")} + login, timeoutMs);
        break;
    }
    const double rows = figures.values.value(QStringLiteral("rows"));
    if (figures.ok && rows != count) {
        figures.ok = false;
        figures.error = QStringLiteral("%1 saw %2 messages, not %3").arg(ClientName(client)).arg(rows).arg(count);
    }
    return figures;
}
