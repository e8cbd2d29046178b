/*
 * Reads and writes the key=value lines that follow an account file's record. Each setting has one
 * key, and only values other than the defaults get a line, so plain settings write nothing.
 * Writing composes the lines and then parses them back with ReadAccountSettings, refusing them
 * unless they give the same settings. Reading walks every line to the end of the device, and later
 * lines override earlier ones.
 */
#include "accounts/accountsettings.h"

#include "accounts/accountfilereader.h"

#include <QBuffer>
#include <QIODevice>

namespace {
const QString SecretPlaceKey = QStringLiteral("segreto");
const QString SecurityKey = QStringLiteral("sicurezza");
// Automatic has no line: a file without one reads as it always did.
const QList<std::pair<Security, QString>> SecurityValues = {{Security::TlsFromStart, QStringLiteral("tls")},
                                                           {Security::StartTlsRequired, QStringLiteral("starttls")},
                                                           {Security::None, QStringLiteral("nessuna")}};
const QString InKeyring = QStringLiteral("portachiavi");
const QString AskEachTime = QStringLiteral("chiedi");
const QString ProviderKey = QStringLiteral("oauth2");
const QString AuthorizeKey = QStringLiteral("oauth2-autorizzazione");
const QString TokenKey = QStringLiteral("oauth2-token");
const QString ScopeKey = QStringLiteral("oauth2-ambito");
const QString ClientIdKey = QStringLiteral("oauth2-client");
const QString ClientSecretKey = QStringLiteral("oauth2-segreto-client");
const QString RefreshTokenKey = QStringLiteral("oauth2-rinnovo");

// The OAuth2 fields by key; the secrets only where the file keeps them.
QList<std::pair<QString, QString *>> OAuthFields(OAuthSettings &oauth, bool withSecrets)
{
    // Pointers into oauth, so the same list serves reading, where a value is stored through it,
    // and writing, where it is read.
    QList<std::pair<QString, QString *>> fields = {
        {AuthorizeKey, &oauth.authorizeUrl},
        {TokenKey, &oauth.tokenUrl},
        {ScopeKey, &oauth.scope},
        {ClientIdKey, &oauth.clientId},
    };
    if (withSecrets)
        fields += {{ClientSecretKey, &oauth.clientSecret}, {RefreshTokenKey, &oauth.refreshToken}};
    return fields;
}

QByteArray Line(const QString &key, const QString &value)
{
    // Neither the Latin-1 conversion nor a line end inside value is checked here;
    // AccountSettingsLines reads the result back instead.
    return (key + u'=' + value).toLatin1() + QByteArrayLiteral("\r\n");
}
}

bool KeepsPassword(const AccountSettings &settings)
{
    // A keyring account still keeps a password; only OAuth2 or asking at each check means it has
    // none.
    return !settings.oauth && settings.secretPlace != SecretPlace::AskEachCheck;
}

AccountSettings ReadAccountSettings(QIODevice &afterRecord)
{
    AccountSettings settings;
    OAuthSettings oauth;
    AccountFileReader reader(afterRecord);
    bool signsInWithOAuth = false;
    while (const std::optional<QString> line = reader.readLine()) {
        // Split at the first '=', so the value may hold more of them: oauth2-ambito=a=b gives key
        // oauth2-ambito and value a=b.
        const qsizetype equals = line->indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line->left(equals);
        const QString value = line->mid(equals + 1);
        if (key == SecurityKey) {
            // An unknown security name leaves the earlier value, Automatic when none came before.
            for (const auto &[security, name] : SecurityValues) {
                if (value == name)
                    settings.security = security;
            }
        } else if (key == SecretPlaceKey) {
            if (value == InKeyring)
                settings.secretPlace = SecretPlace::Keyring;
            else if (value == AskEachTime)
                settings.secretPlace = SecretPlace::AskEachCheck;
        } else if (key == ProviderKey) {
            signsInWithOAuth = true;
            oauth.provider = value;
        } else {
            // Secrets are read whatever the secret place, so a file that holds them still loads
            // them.
            for (const auto &[fieldKey, field] : OAuthFields(oauth, true)) {
                if (key == fieldKey)
                    *field = value;
            }
        }
    }
    // OAuth2 is on only with a provider line; OAuth2 fields found without one are read and
    // dropped.
    if (signsInWithOAuth)
        settings.oauth = oauth;
    return settings;
}

namespace {
QByteArray ComposeLines(const AccountSettings &settings)
{
    QByteArray lines;
    for (const auto &[security, name] : SecurityValues) {
        if (settings.security == security)
            lines += Line(SecurityKey, name);
    }
    if (settings.secretPlace == SecretPlace::Keyring)
        lines += Line(SecretPlaceKey, InKeyring);
    else if (settings.secretPlace == SecretPlace::AskEachCheck)
        lines += Line(SecretPlaceKey, AskEachTime);
    if (settings.oauth) {
        // A copy, because OAuthFields hands out pointers that are not const.
        OAuthSettings oauth = *settings.oauth;
        lines += Line(ProviderKey, oauth.provider);
        // The client secret and refresh token are written only when the account's secrets live in
        // the file.
        for (const auto &[key, field] : OAuthFields(oauth, settings.secretPlace == SecretPlace::File))
            lines += Line(key, *field);
    }
    return lines;
}

bool ReadsBackAs(const QByteArray &lines, const AccountSettings &settings)
{
    QBuffer buffer;
    buffer.setData(lines);
    buffer.open(QIODevice::ReadOnly);
    const AccountSettings read = ReadAccountSettings(buffer);
    std::optional<OAuthSettings> expected = settings.oauth;
    // Secrets that were not written must read back empty, so they are cleared from what is
    // expected.
    if (expected && settings.secretPlace != SecretPlace::File) {
        expected->clientSecret.clear();
        expected->refreshToken.clear();
    }
    // A value holding CR or LF would start a line of its own, which changes one of these three and
    // so refuses the lines.
    return read.secretPlace == settings.secretPlace && read.security == settings.security && read.oauth == expected;
}
} // namespace

std::optional<QByteArray> AccountSettingsLines(const AccountSettings &settings)
{
    const QByteArray lines = ComposeLines(settings);
    if (!ReadsBackAs(lines, settings))
        return std::nullopt;
    return lines;
}
