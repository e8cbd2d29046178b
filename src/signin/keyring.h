#pragma once

#include <QString>

// The desktop's keyring (the freedesktop Secret Service, through QtKeychain):
// each account's password under the service "tallybox" and the key of its
// account file; an account's other secrets under that key followed by a blank
// and the name of their settings line ("... oauth2-rinnovo"). Every call
// waits for the keyring's answer in a local event loop that takes no user
// input, at most a minute; nothing is kept elsewhere when the keyring cannot
// be reached.
namespace Keyring {

inline const QString Service = QStringLiteral("tallybox");

enum class Status {
    Done,
    NotFound,   // the keyring answered, and holds nothing under the key
    Unavailable // no keyring, a locked one the user would not open, no answer in time, any other failure
};

struct Answer {
    Status status = Status::Unavailable;
    QString password; // what a read found
    QString error;    // why, when Unavailable: the reason, QtKeychain's own words below it; or that no answer came
};

// The key of an account file: its absolute path, so that two accounts of the
// same name in different folders keep their own passwords.
QString KeyFor(const QString &accountPath);

Answer Read(const QString &key);
Answer Write(const QString &key, const QString &password);
// Done also when there was nothing to remove (libsecret does not tell).
Answer Remove(const QString &key);

} // namespace Keyring
