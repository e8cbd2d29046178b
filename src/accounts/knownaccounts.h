#pragma once

#include <QList>
#include <QString>

// An account the program knows of, by its file.
struct KnownAccount {
    QString path;
    // KnownAccountName of the path.
    QString name;

    bool operator==(const KnownAccount &) const = default;
};

// The accounts offered in the Account menu and the watch's choice: the
// default account when its file is there, then every *.tlbx of the files
// folder and each file made active from elsewhere, in the order the program
// first knew of them (kept in tallybox.ini; those found together by name, the
// remembered ones in the order first selected), so that an account's place
// stays while others come and go. Links and anything but normal files are
// left out; a remembered file that is gone is forgotten here.
QList<KnownAccount> KnownAccounts();

// The name an account is shown by, as shown text: a file name may hold anything.
QString KnownAccountName(const QString &path);

// A file made active by the selection: remembered in tallybox.ini unless it
// is already known from the files folder. False when it could not be kept.
bool RememberAccountFile(const QString &path);
