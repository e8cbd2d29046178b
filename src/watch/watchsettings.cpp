/*
 * Reads and writes the automatic-check settings through the shared settings file. Load starts from
 * the struct's defaults and replaces each one only when the stored value passes its check. Save
 * writes the fields back and returns whether the file was saved.
 */
#include "watch/watchsettings.h"

#include "app/settingsfile.h"

#include <QSettings>

namespace {
const QString EnabledKey = QStringLiteral("ControlloAutomatico/attivo");
const QString IntervalKey = QStringLiteral("ControlloAutomatico/minuti");
const QString WatchedKey = QStringLiteral("ControlloAutomatico/account");
} // namespace

WatchSettings WatchSettings::Load(const QString &folder)
{
    WatchSettings loaded;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (!settings)
        return loaded;
    loaded.enabled = settings->value(EnabledKey, false).toBool();
    bool isNumber = false;
    // A value that is not a number, or lies outside MinMinutes..MaxMinutes (say 0 or 2000), leaves
    // DefaultMinutes in place.
    const int minutes = settings->value(IntervalKey).toInt(&isNumber);
    if (isNumber && minutes >= MinMinutes && minutes <= MaxMinutes)
        loaded.intervalMinutes = minutes;
    if (settings->contains(WatchedKey))
        loaded.watched = settings->value(WatchedKey).toStringList();
    return loaded;
}

bool WatchSettings::Save(const QString &folder) const
{
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (!settings)
        return false;
    settings->setValue(EnabledKey, enabled);
    settings->setValue(IntervalKey, intervalMinutes);
    // An unset list writes nothing, so a list saved earlier stays in the file.
    if (watched)
        settings->setValue(WatchedKey, *watched);
    return SaveSettingsFile(*settings);
}
