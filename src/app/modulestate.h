#pragma once

#include <QString>

// How the data-arrived handler treats a delivered line.
enum ReceiveModes : qint16 { Idle = 0, Listing = 1, Fetching = 2 };

// The state that the handlers of every window share, one instance per process.
struct ModuleState {
    // Where the account files and certificati.txt live (see FileFolders).
    QString AppPath;
    bool FilesPerUser = false;
    QString SharedDefaultAccount;
    QString LastReply;
    bool Connected = false;
    qint16 ReceiveMode = Idle;
};

ModuleState &Module();
