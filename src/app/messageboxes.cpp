#include "app/messageboxes.h"

#include <QLabel>
#include <QMessageBox>

void ShowError(QWidget *parent, const QString &text, const QString &title)
{
    ShowSessionError(parent, text, QString(), title);
}

void ShowSessionError(QWidget *parent, const QString &text, const QString &detail, const QString &title)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    MakeLabelsPlain(box);
    box.exec();
}

void ShowStartupReadError(QWidget *parent)
{
    ShowError(parent, QStringLiteral("Errore di lettura account principale..."), QStringLiteral(" Error"));
}

bool AskQuestion(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    MakeLabelsPlain(box);
    return box.exec() == QMessageBox::Yes;
}

void MakeLabelsPlain(QWidget &window)
{
    // A message box's informative label guesses the format and opens links;
    // it exists only once the box has its detail, so this comes last.
    for (QLabel *label : window.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}
