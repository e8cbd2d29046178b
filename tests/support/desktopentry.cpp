/*
 * Reads a desktop entry's key=value lines into a map, and runs desktop-file-validate on it,
 * returning whatever the tool printed.
 */
#include "desktopentry.h"

#include "filebytes.h"

#include <QProcess>

QMap<QString, QString> DesktopKeys(const QString &path)
{
    QMap<QString, QString> keys;
    for (const QByteArray &line : ReadBytes(path).split('\n')) {
        const int equals = line.indexOf('=');
        // The value runs from the first '=' on, so "Exec=a --b=c" maps Exec to "a --b=c". Lines
        // without '=', like the group header, are skipped, and a later duplicate key replaces an
        // earlier one.
        if (equals > 0)
            keys.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return keys;
}

QByteArray DesktopEntryProblems(const QString &path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    if (!validator.waitForFinished(60000)) {
        validator.kill();
        validator.waitForFinished();
        return "desktop-file-validate did not run to its end";
    }
    const QByteArray report = validator.readAll();
    // A nonzero exit or a crash appends a marker, so the result is not empty even when the tool
    // printed nothing.
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return report + "desktop-file-validate failed";
    return report;
}
