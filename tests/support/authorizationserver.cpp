/*
 * Drives the test authorization server as a python3 child process. start passes it the state
 * folder, user and clients, then reads the port it prints, and every later call reaches it through
 * that port. The test controls are form posts to its /test paths. requests reads back the
 * JSON-lines log that the server keeps in the state folder.
 */
#include "authorizationserver.h"

#include "filebytes.h"
#include "httpfetch.h"

#include <QDir>
#include <QJsonDocument>

#include <signal.h>
#include <sys/prctl.h>

namespace {
const QString Script = QStringLiteral(TALLYBOX_TEST_DATA "/../support/authserver.py");
constexpr int StartWaitMs = 10000;
constexpr int StopWaitMs = 3000;
}

AuthorizationServer::AuthorizationServer(const QString &stateFolder)
    : m_stateFolder(stateFolder)
{
}

AuthorizationServer::~AuthorizationServer()
{
    stop();
}

bool AuthorizationServer::start(int accessLifetime)
{
    m_process.setProgram(QStringLiteral("python3"));
    // The confidential client goes as "client:secret", so the server learns the secret together
    // with the name.
    m_process.setArguments({Script, QStringLiteral("--state"), m_stateFolder, QStringLiteral("--user"), user(),
                            QStringLiteral("--client"), publicClient(), QStringLiteral("--client"),
                            confidentialClient() + u':' + confidentialSecret(), QStringLiteral("--access-lifetime"),
                            QString::number(accessLifetime)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It goes when the test dies, even without a destructor.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("could not run python3: ") + m_process.errorString();
        return false;
    }
    // The first line it prints is its port.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(StartWaitMs)) {
    }
    // Each waitForReadyRead lasts up to StartWaitMs, and the loop above ends once a full line is
    // buffered or a wait times out. A line such as "40123\n" trims to a number; no line, or other
    // text, fails the check below and stops the child.
    bool isNumber = false;
    m_port = quint16(m_process.readLine().trimmed().toUInt(&isNumber));
    if (!isNumber || m_port == 0) {
        m_error = QStringLiteral("the authorization server printed no port: ") + m_process.errorString();
        stop();
        return false;
    }
    return true;
}

void AuthorizationServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate asks the child to end; kill follows only if it is still running after StopWaitMs.
    m_process.terminate();
    if (!m_process.waitForFinished(StopWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(StopWaitMs);
    }
}

QUrl AuthorizationServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

bool AuthorizationServer::expireAccessTokens()
{
    return post(QStringLiteral("/test/expire"));
}

bool AuthorizationServer::failNextTokenRequests(int count)
{
    return post(QStringLiteral("/test/fail?count=%1").arg(count));
}

bool AuthorizationServer::revokeRefreshTokens()
{
    return post(QStringLiteral("/test/revoke"));
}

bool AuthorizationServer::answerNextTokenRequestWith(const QJsonObject &fields)
{
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    // The JSON travels base64url-encoded in the one form field "fields", so the form itself
    // carries only plain ASCII.
    const QUrlQuery form({{QStringLiteral("fields"), QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding))}});
    return HttpPostForm(url(QStringLiteral("/test/answer")), form).status == 200;
}

bool AuthorizationServer::post(const QString &path)
{
    return HttpPostForm(url(path), QUrlQuery()).status == 200;
}

QList<QJsonObject> AuthorizationServer::requests() const
{
    QList<QJsonObject> entries;
    // Each non-empty line of requests.log is one JSON object; the empty piece after a final
    // newline is skipped.
    const QList<QByteArray> lines = ReadBytes(QDir(m_stateFolder).filePath(QStringLiteral("requests.log"))).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty())
            entries << QJsonDocument::fromJson(line).object();
    }
    return entries;
}

QStringList AuthorizationServer::outcomes(const QString &path) const
{
    QStringList found;
    // Only entries whose path matches exactly are kept, in log order.
    for (const QJsonObject &entry : requests()) {
        if (entry.value(QStringLiteral("path")).toString() == path)
            found << entry.value(QStringLiteral("outcome")).toString();
    }
    return found;
}
