/*
 * Checks required line edits in order and reports only the first blank one, so the user fixes one
 * box at a time.
 */
#include "accounts/requiredboxes.h"

#include "app/messageboxes.h"
#include "app/texthelpers.h"

#include <QLineEdit>

bool CheckRequiredBoxes(QWidget *parent, const QList<RequiredBox> &boxes)
{
    for (const RequiredBox &required : boxes) {
        if (TrimBlanks(required.box->text()).isEmpty()) {
            ShowError(parent, required.message);
            required.box->setFocus();
            return false;
        }
    }
    return true;
}
