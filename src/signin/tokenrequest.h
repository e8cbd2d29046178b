#pragma once

#include "signin/tokenresponse.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

struct TokenAnswer {
    int httpStatus = 0; // 0 when no answer came
    TokenResponse response;
    QString failure; // why no answer came, for the user
};

// POSTs the form to a token endpoint and waits for the answer in a local
// event loop (user input held back), at most waitMs. An answer longer than a
// token endpoint ever sends is cut off as a failure.
TokenAnswer PostTokenForm(const QUrl &tokenUrl, const QList<std::pair<QString, QString>> &form, int waitMs);
