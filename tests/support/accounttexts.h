#pragma once

#include "accounts/accountboxes.h"

#include <QStringList>

// Login, password, host and port as the boxes hold them.
QStringList AccountTexts(const AccountBoxes &boxes);

// Sets the four boxes in that order.
void FillAccount(const AccountBoxes &boxes, const QStringList &texts);
