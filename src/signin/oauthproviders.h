#pragma once

#include <QList>
#include <QString>

#include <utility>

// The providers the sign-in dialog offers. A preset fixes the addresses and
// the scope; "custom" leaves them to the user. No client id ships with the
// program: each user registers one of their own.
struct OAuthProvider {
    QString key;  // as the account file keeps it
    QString name; // as the dialog shows it
    QString authorizeUrl;
    QString tokenUrl;
    QString scope;
    // What the authorization request needs besides the standard fields.
    QList<std::pair<QString, QString>> extraAuthorizationFields;
    // The loopback name in the redirect address, as the provider registers
    // desktop clients' redirects.
    QString redirectHost = QStringLiteral("127.0.0.1");

    bool isCustom() const { return authorizeUrl.isEmpty(); }
};

// Google, Microsoft, then the custom entry.
const QList<OAuthProvider> &OAuthProviders();

// The provider of that key; the custom entry for any key not known.
const OAuthProvider &OAuthProviderFor(const QString &key);

// Whether tokens may go to that address: https, or http to this machine.
bool IsSafeOAuthAddress(const QString &url);
