/*
 * Shows a modal box for the watch's interval in minutes and hands back the accepted value. Ask
 * fills the box and runs exec. Ok_Click checks the typed text: it either keeps the dialog open
 * with an error or stores the value and accepts. reject, reached by Annulla or Esc, clears the
 * value, so Ask returns a number only after a valid OK.
 */
#include "watch/intervaldialog.h"

#include "app/fixeddialog.h"
#include "app/messageboxes.h"
#include "app/texthelpers.h"
#include "app/twips.h"
#include "watch/watchsettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QPushButton *DialogButton(QWidget *parent, const QString &name, const QString &text, const QRect &place)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    // Without this, a button that has the focus would take Enter for itself; the only default is
    // set on Ok below.
    button->setAutoDefault(false);
    return button;
}
} // namespace

IntervalDialog::IntervalDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FIntervallo"));
    MakeFixedDialog(*this, QStringLiteral(" Intervallo"), TwipsRect(3465, 3030, 4425, 1035));

    auto *label = new QLabel(QStringLiteral("Minuti fra un controllo e l'altro (da %1 a %2)")
                                 .arg(WatchSettings::MinMinutes)
                                 .arg(WatchSettings::MaxMinutes),
                             this);
    label->setGeometry(TwipsRect(120, 120, 4215, 255));
    Minuti = new QLineEdit(this);
    Minuti->setObjectName(QStringLiteral("Minuti"));
    // The box has no label of its own, so a screen reader names it by the label's text.
    Minuti->setAccessibleName(label->text());
    Minuti->setGeometry(TwipsRect(120, 480, 855, 315));
    Ok = DialogButton(this, QStringLiteral("Ok"), QStringLiteral("OK"), TwipsRect(2160, 480, 1035, 375));
    Annulla = DialogButton(this, QStringLiteral("Annulla"), QStringLiteral("Annulla"),
                           TwipsRect(3300, 480, 1035, 375));
    // A dialog of the desktop's kind: Enter presses OK, Esc cancels.
    Ok->setDefault(true);
    connect(Ok, &QPushButton::clicked, this, &IntervalDialog::Ok_Click);
    connect(Annulla, &QPushButton::clicked, this, &IntervalDialog::reject);
}

std::optional<int> IntervalDialog::Ask(int minutes)
{
    // Cleared first so a value accepted in an earlier Ask cannot come back from a cancelled one.
    m_accepted.reset();
    Minuti->setText(QString::number(minutes));
    FocusBox();
    exec();
    return m_accepted;
}

void IntervalDialog::reject()
{
    m_accepted.reset();
    QDialog::reject();
}

void IntervalDialog::Ok_Click()
{
    // Blanks around the number are dropped, so " 15 " is read as 15, while "5.5" or "15m" fail
    // toInt and get the range error.
    const QString typed = TrimBlanks(Minuti->text());
    if (typed.isEmpty()) {
        ShowError(this, QStringLiteral("Inserire l'intervallo in minuti"));
        FocusBox();
        return;
    }
    bool isNumber = false;
    const int minutes = typed.toInt(&isNumber);
    if (!isNumber || minutes < WatchSettings::MinMinutes || minutes > WatchSettings::MaxMinutes) {
        ShowError(this, QStringLiteral("Errore, l'intervallo deve essere un numero intero di minuti da %1 a %2...")
                            .arg(WatchSettings::MinMinutes)
                            .arg(WatchSettings::MaxMinutes));
        FocusBox();
        return;
    }
    m_accepted = minutes;
    accept();
}

void IntervalDialog::FocusBox()
{
    Minuti->setFocus();
    SelectAllText(Minuti);
}
