#pragma once

#include "accounts/accountboxes.h"
#include "accounts/accountsettings.h"

#include <QString>

class FAccount;
class QWidget;

// Reads the account file at path into the boxes and settings; a password kept
// in the keyring (under the key of keyPath, the file the account is saved to)
// goes into the password box, which stays empty when the keyring cannot give
// it: the check asks then. Shows nothing; false as ReadAccountFile.
bool ReadAccount(const QString &path, const QString &keyPath, const AccountBoxes &boxes, AccountSettings &settings);

// Saves the account at path with its password where wanted says. Into the
// keyring first: the file loses the password only once the keyring holds it.
// When the keyring cannot take it the user is told why and chooses between
// asking at each check and the file; Annulla saves nothing. Leaving the
// keyring, the password is removed from it once the file no longer needs it.
// On success settings says where the password now is.
bool SaveAccount(QWidget *parent, const QString &path, const AccountBoxes &boxes, AccountSettings &settings,
                 SecretPlace wanted);

// The password of the active account for a check, in its password box: asked
// for when the account wants it asked at each check, and when the keyring
// should have it but cannot give it (the user is told why). False when the
// user cancelled: the check does not start. An OAuth2 account needs none.
bool PasswordForCheck(FAccount &active);

// Whether the check of the active account could go without asking: the watch,
// which never asks, skips its round otherwise.
bool PasswordAtHand(FAccount &active);

// The account menu's "Conserva la password nel portachiavi": moves the active
// account's password into the keyring (inKeyring) or back into its file.
void MovePassword(QWidget *parent, FAccount &active, bool inKeyring);

// Takes every secret of the account file at path (its password, its OAuth2
// tokens) out of the keyring, as far as the keyring answers: for a file that
// a new account has replaced.
void ForgetAccountSecrets(const QString &path);
