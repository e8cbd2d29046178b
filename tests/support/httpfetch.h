#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

// One HTTP request from a test, waited for in the event loop (a few seconds
// at most); redirects are not followed, so a test sees where they lead.
struct HttpAnswer {
    int status = 0; // 0 when no answer came
    QByteArray body;
    QUrl location;

    // The query fields of the redirect's target.
    QUrlQuery redirectFields() const { return QUrlQuery(location); }
};

HttpAnswer HttpGet(const QUrl &url);
// A form POST; headers are added as given (like an Authorization header).
HttpAnswer HttpPostForm(const QUrl &url, const QUrlQuery &form,
                        const QList<std::pair<QByteArray, QByteArray>> &headers = {});
