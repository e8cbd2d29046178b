/*
 * Polls every 10 ms for the application's active modal widget and answers it. A message box is
 * recorded and pressed with the next queued answer. Any other modal widget goes to the next queued
 * handler, or is rejected when it is a dialog and no handler is queued.
 */
#include "modalanswerer.h"

#include <QApplication>
#include <QDialog>

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalAnswerer::answerActiveModal);
    m_poll.start(10);
}

QStringList ModalAnswerer::texts() const
{
    QStringList result;
    for (const Box &box : m_boxes)
        result.append(box.text);
    return result;
}

void ModalAnswerer::answerActiveModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    // m_handling skips the polls that fire while a handler runs a nested event loop on the same
    // widget, so one dialog is not counted or handled twice.
    if (!modal || !modal->isVisible() || modal == m_handling)
        return;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        // The default button is recorded as its standard button, or NoButton when the box has
        // none.
        const auto defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                        : QMessageBox::NoButton;
        m_boxes.append({box->windowTitle(), box->text(), box->icon(), defaultButton});
        QMessageBox::StandardButton answer = m_answers.isEmpty() ? QMessageBox::NoButton : m_answers.takeFirst();
        if (answer == QMessageBox::NoButton)
            answer = box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No;
        box->button(answer)->click();
        return;
    }
    ++m_dialogsSeen;
    m_handling = modal;
    if (m_dialogs.isEmpty()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    } else {
        m_dialogs.takeFirst()(modal);
    }
    m_handling = nullptr;
}
