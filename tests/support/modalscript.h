#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Deals with the modal windows that come up while a test runs, one step per
// window, in order. A window that no step expects is noted and dismissed, so
// a wrong turn shows up as a failed check instead of a hang.
class ModalScript : public QObject {
    Q_OBJECT

public:
    struct SeenBox {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QString detail;
        // Every label of the box that shows text shows it as plain text: no markup read, no link.
        bool plain = false;
    };

    ModalScript();

    // The next modal window is a message box: note it and press button.
    ModalScript &pressInBox(QMessageBox::StandardButton button);

    // The next modal window is a dialog: act on it once the event loop is free,
    // so the action may itself bring up further modal windows.
    ModalScript &onDialog(std::function<void(QDialog *)> action);

    // Every message box met, expected or not, and just their texts.
    const QList<SeenBox> &boxes() const { return seen; }
    QStringList boxTexts() const;

    // Titles of the windows that no step expected.
    QStringList unexpected() const { return strays; }
    bool finished() const { return steps.isEmpty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Step = std::function<bool(QWidget *)>;

    void poll();
    void dismiss(QWidget *modal);

    QTimer timer;
    QList<Step> steps;
    QList<SeenBox> seen;
    QStringList strays;
    // The modal window being dealt with, until it hides: a dialog that is
    // kept and shown again counts as a new window.
    QPointer<QWidget> handled;
};
