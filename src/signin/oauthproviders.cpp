/*
 * Keeps the fixed list of providers the sign-in offers, ending with the custom entry that lookups
 * fall back to. It also decides which token and authorization addresses may receive secrets: https
 * anywhere, plain http only to this machine.
 */
#include "signin/oauthproviders.h"

#include <QHostAddress>
#include <QUrl>

const QList<OAuthProvider> &OAuthProviders()
{
    // Built once on first call. The custom entry must stay last, because OAuthProviderFor's
    // fallback is constLast; its empty authorizeUrl makes isCustom true, and it keeps the default
    // redirect host.
    static const QList<OAuthProvider> providers = {
        {QStringLiteral("google"),
         QStringLiteral("Google"),
         QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"),
         QStringLiteral("https://oauth2.googleapis.com/token"),
         QStringLiteral("https://mail.google.com/"),
         // Google gives a refresh token only for offline access, and again only after consent.
         {{QStringLiteral("access_type"), QStringLiteral("offline")},
          {QStringLiteral("prompt"), QStringLiteral("consent")}}},
        {QStringLiteral("microsoft"),
         QStringLiteral("Microsoft"),
         QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"),
         QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"),
         QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All offline_access"),
         {},
         // Its app registrations take http://localhost, any port, for desktop clients.
         QStringLiteral("localhost")},
        {QStringLiteral("custom"), QStringLiteral("Personalizzato"), {}, {}, {}, {}},
    };
    return providers;
}

const OAuthProvider &OAuthProviderFor(const QString &key)
{
    for (const OAuthProvider &provider : OAuthProviders()) {
        if (provider.key == key)
            return provider;
    }
    // An empty or unknown key, such as one from an older account file, yields the custom entry.
    return OAuthProviders().constLast();
}

bool IsSafeOAuthAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    // A missing host fails even with a valid scheme, so "https:" alone is refused.
    if (!address.isValid() || address.host().isEmpty())
        return false;
    if (address.scheme() == QLatin1String("https"))
        return true;
    const bool thisMachine = address.host() == QLatin1String("localhost") || QHostAddress(address.host()).isLoopback();
    return address.scheme() == QLatin1String("http") && thisMachine;
}
