/*
 * Copies an account's four boxes into a list and back, in the order login, password, mail host,
 * port, so tests can compare or refill them.
 */
#include "accounttexts.h"

#include <QLineEdit>

QStringList AccountTexts(const AccountBoxes &boxes)
{
    return {boxes.Login->text(), boxes.Password->text(), boxes.MailHost->text(), boxes.HostPort->text()};
}

void FillAccount(const AccountBoxes &boxes, const QStringList &texts)
{
    boxes.Login->setText(texts.value(0));
    boxes.Password->setText(texts.value(1));
    boxes.MailHost->setText(texts.value(2));
    boxes.HostPort->setText(texts.value(3));
}
