#pragma once

#include <QString>

// Where the program keeps its short-lived files (the single-instance lock and
// its socket): a folder that only the user may add to or replace anything
// in, so that no one else can plant a link, a pipe or a lock there. The
// user's runtime folder (XDG_RUNTIME_DIR) when it is set and the user's own;
// otherwise the program's folder in the user's cache (~/.cache/tallybox),
// made owner-only when missing. Empty when neither will do: never the current
// folder nor a shared temporary one.
QString PrivateProgramFolder();
