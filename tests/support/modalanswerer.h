#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

// Answers the program's modal boxes and dialogs from the test as they come up,
// and records every message box it saw.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
    };

    explicit ModalAnswerer(QObject *parent = nullptr);

    // Answers for the next message boxes, in order; without one a box gets OK, or No.
    void queueAnswer(QMessageBox::StandardButton answer) { m_answers.append(answer); }
    // Handles the next modal dialog that is not a message box; without one it is rejected.
    void queueDialog(std::function<void(QWidget *)> handler) { m_dialogs.append(std::move(handler)); }

    const QList<Box> &boxes() const { return m_boxes; }
    QStringList texts() const;
    int dialogsSeen() const { return m_dialogsSeen; }
    void clear() { m_boxes.clear(); }

private:
    void answerActiveModal();

    QTimer m_poll;
    QList<QMessageBox::StandardButton> m_answers;
    QList<std::function<void(QWidget *)>> m_dialogs;
    QList<Box> m_boxes;
    int m_dialogsSeen = 0;
    QWidget *m_handling = nullptr;
};
