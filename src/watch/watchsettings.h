#pragma once

#include <QString>

// Whether the program checks the active account by itself, and how often.
// Kept in tallybox.ini (SettingsFile) beside the window's placement.
struct WatchSettings {
    static constexpr int MinMinutes = 1;
    static constexpr int MaxMinutes = 24 * 60;
    static constexpr int DefaultMinutes = 15;

    bool enabled = false;
    int intervalMinutes = DefaultMinutes;

    // The defaults stand in for a missing file, a link, or a value out of range.
    static WatchSettings Load(const QString &folder);
    bool Save(const QString &folder) const;
};
