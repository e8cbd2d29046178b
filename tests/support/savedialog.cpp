#include "savedialog.h"

#include <QFileDialog>
#include <QLineEdit>

QString SaveInDialog(QDialog *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    // selectFile leaves the name box alone while it has the focus.
    auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        modal->reject();
        return {};
    }
    const QString offered = dialog->selectedFiles().value(0);
    name->setText(path);
    modal->accept();
    return offered;
}
