/*
 * Sends one form-encoded POST to a token endpoint and blocks in a local event loop until the reply
 * finishes, the time limit aborts it, or it grows past MaxAnswerBytes. A body is parsed whenever
 * an HTTP status came back, error statuses included.
 */
#include "signin/tokenrequest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {
constexpr qint64 MaxAnswerBytes = 1024 * 1024;

// Every value encoded: '+' and '&' inside a secret would otherwise change it.
QByteArray FormBody(const QList<std::pair<QString, QString>> &form)
{
    QByteArray body;
    for (const auto &[name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        // Example: a value a+b&c goes out as a%2Bb%26c.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}
}

TokenAnswer PostTokenForm(const QUrl &tokenUrl, const QList<std::pair<QString, QString>> &form, int waitMs)
{
    QNetworkAccessManager network;
    QNetworkRequest request(tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.post(request, FormBody(form));
    // A whole time limit: a server that trickles its answer does not hold the check.
    QTimer::singleShot(waitMs, reply, &QNetworkReply::abort);
    QEventLoop loop;
    bool tooLong = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received) {
        if (received > MaxAnswerBytes) {
            tooLong = true;
            reply->abort();
        }
    });
    // A reply already finished would never emit finished again, and the loop would wait for the
    // abort timer.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    TokenAnswer answer;
    // Checked before the status: after this abort a status may already be set, and the cut body
    // would otherwise be parsed.
    if (tooLong) {
        answer.failure = QStringLiteral("Errore, risposta troppo lunga dal server dei token...");
        return answer;
    }
    answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer.httpStatus == 0) {
        // Cancelled here means the time limit fired, the size abort having returned above; waitMs
        // 30000 reads as 30 seconds.
        answer.failure = reply->error() == QNetworkReply::OperationCanceledError
                             ? QStringLiteral("Nessuna risposta dal server dei token entro %1 secondi.").arg(waitMs / 1000)
                             : reply->errorString();
        return answer;
    }
    answer.response = ParseTokenResponse(reply->readAll());
    return answer;
}
