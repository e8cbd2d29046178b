#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A symbolic link put where a program file belongs, pointing into a folder
// of its own: to a file, to nothing or to an empty folder. Tests use it to
// show that nothing is read or written through the link.
class PlantedLink {
public:
    enum class Kind { ToFile, Dangling, ToFolder };

    // The bytes of the file a ToFile link points to.
    PlantedLink(const QString &path, Kind kind, const QByteArray &targetBytes = "outside\r\n");

    // The link stands and points where it did, and what it points to is as it
    // was planted.
    bool untouched() const;

private:
    QTemporaryDir outside;
    QString path;
    QString target;
    Kind kind;
    QByteArray targetBytes;
};

// The column "link" of a test table, with one row per kind of link.
void AddLinkKindRows();
