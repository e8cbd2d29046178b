#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>

// While it lives, answers every message box that opens with the chosen button
// and records what each box said. A box without that button is closed unanswered.
class MessageBoxAnswerer : public QObject
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageBoxAnswerer() override;

    void setAnswer(QMessageBox::StandardButton answer) { Answer = answer; }
    const QList<Box> &boxes() const { return Boxes; }
    void forget() { Boxes.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMessageBox::StandardButton Answer;
    QList<Box> Boxes;
};
