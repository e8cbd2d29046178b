/*
 * Plants a symbolic link whose target lies in a temporary folder of its own. That target is a file
 * with given bytes, an empty folder, or nothing at all. untouched later checks that the link, its
 * target and the folder's contents are still as planted.
 */
#include "plantedlink.h"

#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

PlantedLink::PlantedLink(const QString &path, Kind kind, const QByteArray &targetBytes)
    : path(path), target(outside.filePath("target")), kind(kind), targetBytes(targetBytes)
{
    if (kind == Kind::ToFile)
        WriteBytes(target, targetBytes);
    if (kind == Kind::ToFolder)
        QDir().mkdir(target);
    QFile::link(target, path);
}

bool PlantedLink::untouched() const
{
    if (!QFileInfo(path).isSymLink() || QFileInfo(path).symLinkTarget() != target)
        return false;
    switch (kind) {
    case Kind::ToFile:
        // Any extra entry in the outside folder, or changed bytes in the target, counts as
        // touched.
        return FolderEntries(outside.path()) == QStringList{"target"} && ReadBytes(target) == targetBytes;
    case Kind::Dangling:
        // For a dangling link the folder must stay empty, since a write through the link would
        // create the target there.
        return FolderEntries(outside.path()).isEmpty();
    case Kind::ToFolder:
        return FolderEntries(outside.path()) == QStringList{"target"} && FolderEntries(target).isEmpty();
    }
    return false;
}

void AddLinkKindRows()
{
    QTest::addColumn<PlantedLink::Kind>("link");
    QTest::newRow("link to a file") << PlantedLink::Kind::ToFile;
    QTest::newRow("dangling link") << PlantedLink::Kind::Dangling;
    QTest::newRow("link to a folder") << PlantedLink::Kind::ToFolder;
}
