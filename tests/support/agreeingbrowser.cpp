/*
 * Stands in for the sign-in's browser while an instance lives. The installed opener records each
 * address, fetches it (rewritten first when a rewrite is given) and reports it as opened.
 */
#include "agreeingbrowser.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

AgreeingBrowser::AgreeingBrowser(std::function<QUrl(const QUrl &)> rewrite)
{
    OAuthSignIn::setBrowserOpener([this, rewrite](const QUrl &url) {
        m_opened << url;
        visit(rewrite ? rewrite(url) : url);
        return true;
    });
}

void AgreeingBrowser::visit(const QUrl &address)
{
    static auto *network = new QNetworkAccessManager(QCoreApplication::instance());
    // Followed like a browser does, the reply left to its own end.
    QNetworkReply *reply = network->get(QNetworkRequest(address));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

AgreeingBrowser::~AgreeingBrowser()
{
    // The opener captures this object, so it must be removed before the object goes.
    OAuthSignIn::setBrowserOpener({});
}
