#pragma once

#include <QString>

// Where the account files and certificati.txt live. Beside the program while
// its folder is its own and writable (a portable copy, the build folder);
// otherwise, as in a copy installed under a prefix (writable or not, even for
// root), in the user's own configuration folder.
struct FileFolders {
    // The folder the files are read from and written to, with one trailing separator.
    QString files;
    // Whether files is the user's configuration folder rather than the program's.
    bool perUser = false;
    // The program folder's account.cfg, read as a shared default while the
    // user's folder holds none; empty when files is the program folder.
    QString sharedDefault;
};

// Decides for the given program folder, with userFolder as the user's
// configuration folder; creates that folder (owner only) when it is chosen
// and missing.
FileFolders ChooseFileFolders(const QString &programFolder, const QString &userFolder);

// The user's configuration folder for this program (~/.config/tallybox).
QString UserConfigFolder();

// Chooses the folders for programFolder and puts them into the module state.
void SettleFileFolders(const QString &programFolder);

// The account.cfg that start-up and Setup read: the one in the files folder,
// or the shared default while that is missing.
QString DefaultAccountToRead();

// Where the file chooser opens: the files folder when it is the user's own,
// so that named accounts stay at hand; otherwise the current folder.
QString ChooserStartFolder();
