#pragma once

#include "watch/backgroundcheck.h"
#include "watch/watchschedule.h"

#include <QString>

#include <functional>

// One account the watch looks into: its own rounds on a connection of its
// own, its own schedule with its back-off, and what the tray tells of it.
class WatchedAccount {
public:
    // folder: where the account files and the seen ids live; mayStart: whether a round of it may start now.
    WatchedAccount(const QString &path, const QString &name, const QString &folder, std::function<bool()> mayStart,
                   int minuteMs);

    const QString &path() const { return m_path; }
    const QString &name() const { return m_name; }
    BackgroundCheck &check() { return m_check; }
    const BackgroundCheck &check() const { return m_check; }
    WatchSchedule &schedule() { return m_schedule; }

    // Found by the rounds since the user last checked this account.
    qsizetype unseen = 0;
    // Why the last round did not go through; empty once one has.
    QString failure;
    // The round under way was cut short by the user's own check.
    bool interrupted = false;

private:
    QString m_path;
    QString m_name;
    BackgroundCheck m_check;
    WatchSchedule m_schedule;
};
