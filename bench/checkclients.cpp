#include "checkclients.h"

#include "dovecotserver.h"

#include <QCoreApplication>

namespace {

QString ScriptPath(CheckClient client)
{
    const QString name = client == CheckClient::Poplib ? QStringLiteral("poplib_check.py")
                                                       : QStringLiteral("pipelined_check.py");
    return QStringLiteral(TALLYBOX_SOURCE_DIR "/bench/") + name;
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
    ChildFigures figures = client == CheckClient::Program
        ? RunMeasuringProcess(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--check"), portText, QString::number(count)}, timeoutMs)
        : RunMeasuringProcess(python,
                              {ScriptPath(client), QStringLiteral("127.0.0.1"), portText, DovecotServer::user(),
                               DovecotServer::password()},
                              timeoutMs);
    const double rows = figures.values.value(QStringLiteral("rows"));
    if (figures.ok && rows != count) {
        figures.ok = false;
        figures.error = QStringLiteral("%1 saw %2 messages, not %3").arg(ClientName(client)).arg(rows).arg(count);
    }
    return figures;
}
