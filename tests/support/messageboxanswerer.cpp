/*
 * While alive, filters every event in the application. When a QMessageBox shows, it records the
 * box's icon, title and text and queues a press of the chosen button.
 */
#include "messageboxanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer)
    : Answer(answer)
{
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    qApp->removeEventFilter(this);
}

bool MessageBoxAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (box && event->type() == QEvent::Show) {
        Boxes.append({box->icon(), box->windowTitle(), box->text()});
        // Pressed once the box's own event loop runs.
        QPointer<QMessageBox> shown(box);
        // The answer is copied now, so a later setAnswer does not change a press already queued.
        const QMessageBox::StandardButton answer = Answer;
        QMetaObject::invokeMethod(
            box,
            [shown, answer] {
                // The QPointer is null if the box was deleted before the queued call ran, and then
                // nothing is pressed.
                if (!shown)
                    return;
                if (QAbstractButton *button = shown->button(answer))
                    button->click();
                else
                    shown->done(QMessageBox::NoButton);
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
