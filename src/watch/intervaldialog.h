#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

// Asks how many whole minutes pass between two checks of the watch, in the
// manner of the account dialogs: a fixed frame, Esc pressing Annulla, Enter
// pressing nothing, an error box and the focus back in the box for a value
// that is blank or not a whole number of minutes in range.
class IntervalDialog : public QDialog {
    Q_OBJECT

public:
    explicit IntervalDialog(QWidget *parent = nullptr);

    // Shows the dialog modally with minutes in the box: what OK accepted, nothing after Annulla.
    std::optional<int> Ask(int minutes);

    void reject() override;

private:
    void Ok_Click();
    void FocusBox();

    QLineEdit *Minuti;
    QPushButton *Ok;
    QPushButton *Annulla;
    std::optional<int> m_accepted;
};
