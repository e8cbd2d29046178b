#pragma once

#include "watch/backgroundcheck.h"

#include <variant>

class FAccount;

// What a round of the watch looks into, or, when it cannot go, how it ended
// before reaching the server. A round never asks the user: without a
// password at hand it is skipped until a check of that account has one.
using RoundAccount = std::variant<WatchAccount, RoundResult>;

// The active account, as its boxes hold it now.
RoundAccount ActiveRoundAccount(FAccount &active);

// Any other account, read afresh from its file, its password from the keyring when kept there.
RoundAccount FileRoundAccount(const QString &path);
