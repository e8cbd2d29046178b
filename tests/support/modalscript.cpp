/*
 * Polls every 10 ms for the active modal window and deals with each new one once. A message box is
 * recorded first. The first queued step is then offered the window and is removed if it takes it;
 * otherwise the window is dismissed and its title noted. An event filter clears the handled window
 * when it hides, so the next window, or the same one shown again, is picked up.
 */
#include "modalscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>

namespace {
// True when every label with text uses plain format; a window with no labels counts as plain,
// since all_of holds on an empty range.
bool ShowsPlainText(const QWidget &window)
{
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    return std::all_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
        return label->text().isEmpty() || label->textFormat() == Qt::PlainText;
    });
}
} // namespace

ModalScript::ModalScript()
{
    connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
    timer.start(10);
}

ModalScript &ModalScript::pressInBox(QMessageBox::StandardButton button)
{
    steps.append([button](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || !box->button(button))
            return false;
        // The click runs from the event loop after poll returns; tying it to the button drops it
        // if the button is deleted first.
        QTimer::singleShot(0, box->button(button), &QAbstractButton::click);
        return true;
    });
    return *this;
}

ModalScript &ModalScript::onDialog(std::function<void(QDialog *)> action)
{
    steps.append([action](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        // Message boxes are dialogs too, so they are refused here and left to pressInBox steps.
        if (!dialog || qobject_cast<QMessageBox *>(modal))
            return false;
        QTimer::singleShot(0, dialog, [action, dialog] { action(dialog); });
        return true;
    });
    return *this;
}

QStringList ModalScript::boxTexts() const
{
    QStringList texts;
    for (const SeenBox &box : seen)
        texts << box.text;
    return texts;
}

void ModalScript::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == handled)
        return;
    handled = modal;
    modal->installEventFilter(this);
    // Offscreen has no window manager to hand activation back to the window
    // under a closed modal one; do it here as a desktop would.
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (dialog && dialog->parentWidget())
        connect(dialog, &QDialog::finished, dialog->parentWidget()->window(), &QWidget::activateWindow);
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        seen.append({box->windowTitle(), box->text(), box->icon(), box->informativeText(), ShowsPlainText(*box)});
    // A step that refuses this window stays queued for a later one, while this window is
    // dismissed.
    if (!steps.isEmpty() && steps.first()(modal)) {
        steps.removeFirst();
        return;
    }
    dismiss(modal);
}

bool ModalScript::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == handled) {
        watched->removeEventFilter(this);
        handled = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

void ModalScript::dismiss(QWidget *modal)
{
    strays << modal->windowTitle();
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        QTimer::singleShot(0, dialog, &QDialog::reject);
    else
        QTimer::singleShot(0, modal, &QWidget::close);
}
