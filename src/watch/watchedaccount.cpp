/*
 * Stores the path and name, and builds the check and schedule from the given arguments.
 */
#include "watch/watchedaccount.h"

WatchedAccount::WatchedAccount(const QString &path, const QString &name, const QString &folder,
                               std::function<bool()> mayStart, int minuteMs)
    : m_path(path)
    , m_name(name)
    , m_check(folder)
    , m_schedule(std::move(mayStart), minuteMs)
{
}
