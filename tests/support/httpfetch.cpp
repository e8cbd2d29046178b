/*
 * Sends a GET or a form POST through a fresh QNetworkAccessManager and blocks in a local event
 * loop until the reply finishes or five seconds pass. The status, body and redirect target are
 * then packed into an HttpAnswer. The manual redirect policy set in Request leaves redirects to
 * the caller.
 */
#include "httpfetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace {
constexpr int AnswerWaitMs = 5000;

HttpAnswer Await(QNetworkReply *reply)
{
    // The reply is deleted when Await returns, before the caller's manager on the stack goes away.
    std::unique_ptr<QNetworkReply> owned(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(AnswerWaitMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    // On a timeout the answer stays empty, with status 0.
    if (!reply->isFinished())
        return answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // A relative Location header is resolved against the reply's URL.
    answer.location = reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    return answer;
}

QNetworkRequest Request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}
}

HttpAnswer HttpGet(const QUrl &url)
{
    QNetworkAccessManager network;
    return Await(network.get(Request(url)));
}

HttpAnswer HttpPostForm(const QUrl &url, const QUrlQuery &form, const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkAccessManager network;
    QNetworkRequest request = Request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return Await(network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
}
