#pragma once

#include "accounts/accountsettings.h"

#include <QString>

// Rewrites the settings lines of the account file at path and keeps its
// record byte for byte, without the boxes of a dialog: for a change that
// comes from a server, like a refresh token handed out in place of the old
// one. Written as WriteAccountFile writes, in one step and never through a
// link; false when the file has no whole record, cannot be written, or the
// settings would not read back unchanged (nothing is written then).
bool ReplaceAccountSettings(const QString &path, const AccountSettings &settings);
