#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Whether the program checks accounts by itself, which ones, and how often.
// Kept in tallybox.ini (SettingsFile) beside the window's placement.
struct WatchSettings {
    static constexpr int MinMinutes = 1;
    static constexpr int MaxMinutes = 24 * 60;
    static constexpr int DefaultMinutes = 15;

    bool enabled = false;
    int intervalMinutes = DefaultMinutes;
    // The account files chosen in " Account controllati"; until the user
    // chooses, the active account is the one watched.
    std::optional<QStringList> watched;

    // The defaults stand in for a missing file, a link, or a value out of range.
    static WatchSettings Load(const QString &folder);
    bool Save(const QString &folder) const;
};
