#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The lines "key=value" of a desktop entry's one group, values as written.
QMap<QString, QString> DesktopKeys(const QString &path);

// What desktop-file-validate says of the entry at path: empty when it accepts it without a word.
QByteArray DesktopEntryProblems(const QString &path);
