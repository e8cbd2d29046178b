#pragma once

#include <QString>
#include <QStringList>

// The volumes the drive list offers, and the folder each one opens on.
// Like a drive's current directory, that folder is the process's current
// directory for the volume that holds it and the root for any other volume;
// the chooser never changes it.
class VolumeList
{
public:
    // The mounted volumes' roots, the file system root first.
    static QStringList MountedRoots();

    explicit VolumeList(const QStringList &roots);

    const QStringList &roots() const { return Roots; }

    // Shown in the drive list: the root, and the volume's name when it has one.
    QString labelOf(const QString &root) const;

    // The innermost listed root that holds folder, or empty when none does.
    QString rootOf(const QString &folder) const;

    QString currentFolderOf(const QString &root) const;

private:
    QStringList Roots;
};
