/*
 * Holds the volume roots the chooser offers, in portable form. It maps any folder to the innermost
 * root that holds it, labels roots for display, and picks the folder each volume opens on. Both
 * rootOf and currentFolderOf compare paths with the platform's case rule.
 */
#include "chooser/volumelist.h"

#include "app/filesearch.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
QString PortablePath(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool IsInside(const QString &folder, const QString &root)
{
    const QString rootFolder = root.endsWith(u'/') ? root : root + u'/';
    // The added '/' keeps "/mnt/data2" out of "/mnt/data".
    return folder.compare(root, FileNameCase) == 0 || folder.startsWith(rootFolder, FileNameCase);
}
}

QStringList VolumeList::MountedRoots()
{
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Single files bind-mounted into a container are no volumes to browse;
        // a drive that is not ready stays listed and is refused when chosen.
        const QFileInfo root(volume.rootPath());
        if (volume.isValid() && !(root.exists() && !root.isDir()))
            roots << volume.rootPath();
    }
    roots.removeDuplicates();
    roots.sort(FileNameCase);
    // After the sort, the file system root is moved to the front.
    if (roots.removeAll(QDir::rootPath()) > 0)
        roots.prepend(QDir::rootPath());
    return roots;
}

VolumeList::VolumeList(const QStringList &roots)
{
    for (const QString &root : roots)
        Roots << PortablePath(root);
}

QString VolumeList::labelOf(const QString &root) const
{
    const QString name = QStorageInfo(root).name();
    const QString shown = QDir::toNativeSeparators(root);
    return name.isEmpty() ? shown : QStringLiteral("%1 [%2]").arg(shown, name);
}

QString VolumeList::rootOf(const QString &folder) const
{
    const QString path = PortablePath(folder);
    QString innermost;
    for (const QString &root : Roots) {
        // The longest root wins: for "/mnt/usb/x" with roots "/" and "/mnt/usb", the result is
        // "/mnt/usb".
        if (IsInside(path, root) && root.size() > innermost.size())
            innermost = root;
    }
    return innermost;
}

QString VolumeList::currentFolderOf(const QString &root) const
{
    const QString current = QDir::currentPath();
    // The process's current directory when it lies on this volume, else the volume's root.
    return rootOf(current) == root ? current : root;
}
