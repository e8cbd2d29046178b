// The Debian package that `make package` builds with CPack.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The tool's standard output when it ends well; a null array otherwise.
QByteArray Output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        qWarning("%s: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray output = process.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

// Lintian's tags of one kind ("E", "W") for the package, one a line.
QStringList LintianTags(const QString &output, const QString &kind)
{
    QStringList tags;
    for (const QString &line : output.split(u'\n')) {
        if (line.startsWith(kind + QStringLiteral(": ")))
            tags << line;
    }
    return tags;
}

// The files and links under root, as paths from root.
QStringList FilesUnder(const QString &root)
{
    QStringList files;
    QDirIterator entries(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << QDir(root).relativeFilePath(entries.next());
    files.sort();
    return files;
}
} // namespace

class PackageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void dependsOnQtLibraries();
    void contentsAreTheInstalledTree();
    void carriesCopyrightAndChangelog();
    void lintianFindsNoError();

private:
    QTemporaryDir scratch;
    QString package;
};

void PackageTest::initTestCase()
{
    const QString output = scratch.filePath("package");
    QVERIFY(!Output(CPACK_COMMAND_PATH, {"-G", "DEB", "--config", TALLYBOX_BINARY_DIR "/CPackConfig.cmake", "-B", output})
                 .isNull());
    const QStringList built = QDir(output).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(built.size(), 1);
    package = QDir(output).filePath(built.first());
}

void PackageTest::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("Package") << "Package" << "tallybox";
    QTest::newRow("Version") << "Version" << "2.0";
    QTest::newRow("Section") << "Section" << "mail";
    QTest::newRow("Architecture") << "Architecture"
                                  << QString::fromLatin1(Output("dpkg", {"--print-architecture"}).trimmed());
}

void PackageTest::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QCOMPARE(QString::fromUtf8(Output("dpkg-deb", {"--field", package, field}).trimmed()), value);
}

void PackageTest::dependsOnQtLibraries()
{
    const QString depends = QString::fromUtf8(Output("dpkg-deb", {"--field", package, "Depends"}));
    // Computed from the program's links, with versions; the platform plugins added by name.
    for (const QString &library : {"libc6 (", "libqt6core6 (", "libqt6gui6 (", "libqt6widgets6 (",
                                   "libqt6network6 (", "qt6-qpa-plugins"})
        QVERIFY2(depends.contains(library), qPrintable(depends));
    QVERIFY(!QString::fromUtf8(Output("dpkg-deb", {"--field", package, "Maintainer"})).trimmed().isEmpty());
    QVERIFY(!QString::fromUtf8(Output("dpkg-deb", {"--field", package, "Description"})).trimmed().isEmpty());
}

void PackageTest::contentsAreTheInstalledTree()
{
    const QString installed = scratch.filePath("installed");
    QVERIFY(!Output(CMAKE_COMMAND_PATH, {"--install", TALLYBOX_BINARY_DIR, "--prefix", installed + "/usr"}).isNull());
    const QString unpacked = scratch.filePath("unpacked");
    QVERIFY(!Output("dpkg-deb", {"--extract", package, unpacked}).isNull());
    QCOMPARE(FilesUnder(unpacked), FilesUnder(installed));
    QVERIFY(QFileInfo(unpacked + "/usr/bin/tallybox").isExecutable());
}

void PackageTest::carriesCopyrightAndChangelog()
{
    const QString unpacked = scratch.filePath("documents");
    QVERIFY(!Output("dpkg-deb", {"--extract", package, unpacked}).isNull());
    const QString folder = unpacked + "/usr/share/doc/tallybox/";

    QFile copyright(folder + "copyright");
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    QCOMPARE(copyright.readLine().trimmed(),
             QByteArray("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));

    QFile compressed(folder + "changelog.gz");
    QVERIFY(compressed.open(QIODevice::ReadOnly));
    const QByteArray header = compressed.read(8);
    // gzip -n: no file name (flag 0x08) and no time, so the bytes depend on the text alone.
    QCOMPARE(header.left(2), QByteArray("\x1f\x8b"));
    QCOMPARE(header.at(3) & 0x08, 0);
    QCOMPARE(header.mid(4, 4), QByteArray(4, '\0'));
    const QByteArray text = Output("gzip", {"-dc", compressed.fileName()});
    QVERIFY(!text.isEmpty());
    QFile plain(scratch.filePath("changelog"));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(text) == text.size());
    plain.close();
    // Read as dpkg reads a changelog: its latest entry is the package's own version.
    const QByteArray version = Output("dpkg-deb", {"--field", package, "Version"}).trimmed();
    QCOMPARE(Output("dpkg-parsechangelog", {"-l", plain.fileName(), "-S", "Version"}).trimmed(), version);
    QCOMPARE(Output("dpkg-parsechangelog", {"-l", plain.fileName(), "-S", "Source"}).trimmed(), QByteArray("tallybox"));
}

void PackageTest::lintianFindsNoError()
{
    QProcess lintian;
    lintian.start("lintian", {package});
    QVERIFY2(lintian.waitForFinished(600000), qPrintable(lintian.errorString()));
    QCOMPARE(lintian.exitStatus(), QProcess::NormalExit);
    const QString output = QString::fromUtf8(lintian.readAllStandardOutput());
    // Warnings are allowed (a manual page, say); they are shown for whoever reads the log.
    for (const QString &warning : LintianTags(output, "W"))
        qInfo("%s", qPrintable(warning));
    const QStringList errors = LintianTags(output, "E");
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    // Lintian ends with 1 on errors and 2 when it could not run at all.
    QVERIFY2(lintian.exitCode() == 0, lintian.readAllStandardError().constData());
}

QTEST_MAIN(PackageTest)
#include "tst_package.moc"
