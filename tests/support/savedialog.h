#pragma once

#include <QString>

class QDialog;

// In the save dialog a test met: types path as the file name and accepts it,
// as a user would. Returns the path the dialog offered first; empty, with
// the dialog rejected, when modal is not a file dialog.
QString SaveInDialog(QDialog *modal, const QString &path);
