/*
 * Sets a dialog's caption and frame flags, places it by its client rectangle and fixes its size to
 * that rectangle.
 */
#include "app/fixeddialog.h"

#include <QDialog>

void MakeFixedDialog(QDialog &dialog, const QString &caption, const QRect &client)
{
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setGeometry(client);
    dialog.setFixedSize(client.size());
}
