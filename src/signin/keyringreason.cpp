#include "signin/keyringreason.h"

#include "session/showntext.h"

namespace {
bool Says(const QString &words, const char *phrase)
{
    return words.contains(QLatin1StringView(phrase), Qt::CaseInsensitive);
}

// libsecret reports most failures as "other": its D-Bus errors tell them
// apart (no session bus, no secret service on it, no keyring in it).
QString CommonReason(QKeychain::Error error, const QString &words)
{
    if (error == QKeychain::NoBackendAvailable || Says(words, "org.freedesktop.secrets")
        || Says(words, "ServiceUnknown") || Says(words, "does not exist at path") || Says(words, "Could not connect")
        || Says(words, "autolaunch"))
        return QStringLiteral("nessun servizio portachiavi disponibile");
    if (error == QKeychain::AccessDenied || Says(words, "locked"))
        return QString::fromUtf8("il portachiavi è bloccato");
    if (error == QKeychain::AccessDeniedByUser || Says(words, "dismissed") || Says(words, "cancel"))
        return QString::fromUtf8("l'accesso al portachiavi è stato rifiutato");
    return QStringLiteral("errore del portachiavi");
}
} // namespace

QString KeyringReason(QKeychain::Error error, const QString &libraryWords)
{
    const QString reason = CommonReason(error, libraryWords);
    return libraryWords.isEmpty() ? reason : reason + u'\n' + ShownText(libraryWords);
}
