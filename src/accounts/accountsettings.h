#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// Where an account's secrets (its password, or its OAuth2 refresh token and
// client secret) are kept.
enum class SecretPlace {
    File,        // in the account file, as always
    Keyring,     // in the desktop's Secret Service, the file's password line empty
    AskEachCheck // nowhere: the user types the password at each check
};

// How an account signs in with OAuth2 instead of USER and PASS.
struct OAuthSettings {
    QString provider; // "google", "microsoft" or "custom"
    QString authorizeUrl;
    QString tokenUrl;
    QString scope; // blank-separated
    QString clientId;
    // Secrets: written to the account file only when its secrets live there.
    QString clientSecret;
    QString refreshToken;

    bool operator==(const OAuthSettings &) const = default;
};

// How a connection of the account is secured.
enum class Security {
    Automatic,        // TLS from the start on port 995, elsewhere STLS when offered, else the clear-text question
    TlsFromStart,     // TLS from the first byte, whatever the port
    StartTlsRequired, // STLS must be offered and succeed before anything else goes out
    None,             // clear text, with the question before a password goes out
};

// What an account file says after the four values of its record: one
// "key=value" line each, which a reader of the plain record never reaches.
struct AccountSettings {
    SecretPlace secretPlace = SecretPlace::File;
    Security security = Security::Automatic;
    std::optional<OAuthSettings> oauth;
};

// Whether the account has a password to keep: not when a token signs in,
// nor when the password is asked for at each check.
bool KeepsPassword(const AccountSettings &settings);

// The settings lines of an account file that has been read up to the end of
// its record. Unknown keys are skipped, so a later program's file still reads.
AccountSettings ReadAccountSettings(QIODevice &afterRecord);

// The lines that WriteAccountFile appends after the record; empty for an
// account with the plain settings, so its file stays four lines. nullopt when
// they would not read back as these settings: a value with a line end or a
// character outside Latin-1 could otherwise add a line of its own choosing.
std::optional<QByteArray> AccountSettingsLines(const AccountSettings &settings);
