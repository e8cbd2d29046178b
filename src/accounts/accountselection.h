#pragma once

#include <QString>

class FAccount;
class FNew;
class QLabel;
class QWidget;

// Makes the account in the scratch record the active one: the texts of
// FNew's Login, Password, MailHost and HostPort go into FAccount's boxes of
// the same names, in that order.
void CopyNewToActive(const FNew &scratch, FAccount &active);

// The account selection command: the user picks an account file in a fresh
// chooser; it is read into the hidden FNew and, when readable, becomes the
// active account, named in info. Nothing is saved. An unreadable file is
// reported in an error box and changes neither the active account nor info.
// Cancelling the chooser leaves the account as it was, and info too. A file
// from outside the files folder is remembered among the known accounts.
void RunSelectionCommand(QWidget *parent, FNew &scratch, FAccount &active, QLabel *info);

// What the selection does with the file it got from the chooser: false, after
// the error box, when the file cannot be read. The default account reads as at
// start-up and is named as the default.
bool SelectAccountFile(QWidget *parent, FNew &scratch, FAccount &active, QLabel *info, const QString &path);
