/*
 * Builds the fixed-size account dialog: four text boxes, OK and CANCEL, and a security choice.
 * Each is placed by a twip rectangle offset by rowsTop. The boxes go out through boxes(). The
 * security setting is kept as the enum's int in each combo item and read or set through
 * chosenSecurity() and showSecurity(). OK and CANCEL call Ok_Click and Annulla_Click, Esc presses
 * CANCEL, and each text box selects its text when it gets the focus.
 */
#include "accounts/accountdialog.h"

#include "app/fixeddialog.h"
#include "app/texthelpers.h"
#include "app/twips.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QRect ToPixels(const QRect &twips)
{
    return TwipsRect(twips.left(), twips.top(), twips.width(), twips.height());
}
} // namespace

AccountDialog::AccountDialog(const QString &caption, const QRect &clientTwips, int rowsTop,
                             QWidget *parent)
    : QDialog(parent)
{
    // The client area grows by 480 twips so that the security row below the buttons fits.
    constexpr int SecurityRowTwips = 480;
    MakeFixedDialog(*this, caption,
                    ToPixels(clientTwips.adjusted(0, 0, 0, SecurityRowTwips)));

    // Rows are 360 twips apart, and each label sits 60 twips below its box's top. With rowsTop
    // 240, the Login box is at 240 and its label at 300.
    const int labelTop = rowsTop + 60;
    Login = addBox(QStringLiteral("Login"), addLabel(0, QStringLiteral("Login"), QRect(120, labelTop, 1095, 255)),
                   QRect(1260, rowsTop, 3075, 315));
    Password = addBox(QStringLiteral("Password"),
                      addLabel(1, QStringLiteral("Password"), QRect(120, labelTop + 360, 1095, 255)),
                      QRect(1260, rowsTop + 360, 3075, 315));
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    MailHost = addBox(QStringLiteral("MailHost"),
                      addLabel(2, QStringLiteral("Server pop3"), QRect(120, labelTop + 720, 1095, 255)),
                      QRect(1260, rowsTop + 720, 3075, 315));
    HostPort = addBox(QStringLiteral("HostPort"),
                      addLabel(3, QStringLiteral("Porta"), QRect(120, labelTop + 1080, 1095, 255)),
                      QRect(1260, rowsTop + 1080, 855, 315));
    // OK and CANCEL share the port's row, to the right of the narrower 855-twip port box.
    Ok = addButton(QStringLiteral("Ok"), QStringLiteral("OK"), QRect(2160, rowsTop + 1080, 1035, 375));
    Annulla = addButton(QStringLiteral("Annulla"), QStringLiteral("CANCEL"),
                        QRect(3300, rowsTop + 1080, 1035, 375));
    // At 1560 the security row clears the 375-twip buttons, which start at 1080.
    QLabel *securityLabel = addLabel(4, QStringLiteral("Sicurezza"), QRect(120, labelTop + 1560, 1095, 255));
    Sicurezza = new QComboBox(this);
    Sicurezza->setObjectName(QStringLiteral("Sicurezza"));
    Sicurezza->setAccessibleName(securityLabel->text());
    Sicurezza->setGeometry(ToPixels(QRect(1260, rowsTop + 1560, 3075, 315)));
    // The enum's value is stored as the item's data, not its place in the list.
    for (const auto &[security, text] : {std::pair{Security::Automatic, "Automatica"},
                                         std::pair{Security::TlsFromStart, "TLS dall'inizio"},
                                         std::pair{Security::StartTlsRequired, "STARTTLS obbligatorio"},
                                         std::pair{Security::None, "Nessuna"}})
        Sicurezza->addItem(QString::fromUtf8(text), int(security));
    securityLabel->setBuddy(Sicurezza);
    Sicurezza->setAccessibleName(QStringLiteral("Sicurezza"));
    // Tab goes through the connection's settings before OK and CANCEL.
    QWidget::setTabOrder(HostPort, Sicurezza);
    connect(Ok, &QPushButton::clicked, this, [this] { Ok_Click(); });
    connect(Annulla, &QPushButton::clicked, this, [this] { Annulla_Click(); });
}

AccountBoxes AccountDialog::boxes() const
{
    return {Login, Password, MailHost, HostPort};
}

Security AccountDialog::chosenSecurity() const
{
    // Reads back the int that the constructor stored with the current item.
    return Security(Sicurezza->currentData().toInt());
}

void AccountDialog::showSecurity(Security security)
{
    // A value with no item makes findData() return -1, which leaves no item current.
    Sicurezza->setCurrentIndex(Sicurezza->findData(int(security)));
}

QLabel *AccountDialog::addLabel(int index, const QString &text, const QRect &twips)
{
    auto *label = new QLabel(text, this);
    // The index only sets the name, from "Label1(0)" to "Label1(4)".
    label->setObjectName(QStringLiteral("Label1(%1)").arg(index));
    label->setGeometry(ToPixels(twips));
    return label;
}

QLineEdit *AccountDialog::addBox(const QString &name, const QLabel *label, const QRect &twips)
{
    auto *box = new QLineEdit(this);
    box->setObjectName(name);
    // Screen readers name the box after its label.
    box->setAccessibleName(label->text());
    box->setGeometry(ToPixels(twips));
    // This is the one place the dialog installs itself as a filter, which eventFilter()'s cast
    // relies on.
    box->installEventFilter(this);
    return box;
}

QPushButton *AccountDialog::addButton(const QString &name, const QString &text, const QRect &twips)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setGeometry(ToPixels(twips));
    // Enter must not press a button, not even the one that has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void AccountDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc goes through CANCEL's own handler instead of a bare reject().
    if (event->matches(QKeySequence::Cancel)) {
        // click() emits clicked, so Esc runs the same path as pressing the button.
        Annulla->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool AccountDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only the dialog's text boxes are watched.
    if (event->type() == QEvent::FocusIn)
        SelectAllText(static_cast<QLineEdit *>(watched));
    return QDialog::eventFilter(watched, event);
}
