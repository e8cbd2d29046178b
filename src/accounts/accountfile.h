#pragma once

#include "accounts/accountboxes.h"
#include "accounts/accountsettings.h"

#include <QString>

#include <optional>

class QWidget;

// An account file: four CR LF lines of Latin-1 text (login, scrambled
// password, host, port), then the settings lines of AccountSettings when the
// account has any (a reader of the plain record stops before them).

// Shifts the character at 1-based position i up by i. Only meaningful for a
// password that PasswordFitsFormat accepts.
QString ScramblePassword(const QString &password);

// The inverse shift; nullopt when a character's code is lower than its position.
std::optional<QString> UnscramblePassword(const QString &scrambled);

// Whether the scrambled password stays one Latin-1 line: every shifted code
// within 255 and none of them CR or LF.
bool PasswordFitsFormat(const QString &password);

// Fills the boxes in file order, each the moment its value is read; on
// failure the boxes filled so far keep their new values. Fails when path is
// not a normal file or cannot be opened, when the file ends before the fourth
// value begins, holds a value too long for a text box, or its second line
// cannot be unscrambled. settings, when given, gets the lines after the record.
bool ReadAccountFile(const QString &path, const AccountBoxes &boxes, AccountSettings *settings = nullptr);

// What the account file at path says after its record; nullopt when it is
// not a normal file, cannot be opened or has no whole record.
std::optional<AccountSettings> ReadAccountFileSettings(const QString &path);

enum class AccountWriteResult { Written, PasswordNotStorable, TextNotStorable, WriteFailed };

// Replaces the file at path in one step (a temporary file renamed over it),
// readable and writable by the owner only; a symbolic link at path is never
// written through (WriteFailed). A record that would not read back exactly as
// it stands is refused before anything is written: the password by
// PasswordFitsFormat, any other value (TextNotStorable) when it holds a
// character outside Latin-1 or a line end, or is a host or port with a comma,
// with spaces around it or opening with a double quote. When the settings
// keep the password elsewhere than in the file, its line is left empty.
AccountWriteResult WriteAccountFile(const QString &path, const AccountBoxes &boxes,
                                    const AccountSettings &settings = {});

// Whether WriteAccountFile would take the record, telling the user in the
// same error box when not; nothing is written.
bool AccountFileStorable(QWidget *parent, const AccountBoxes &boxes, const AccountSettings &settings);

// WriteAccountFile, telling the user in an error box when it did not write.
bool SaveAccountFile(QWidget *parent, const QString &path, const AccountBoxes &boxes,
                     const AccountSettings &settings = {});
