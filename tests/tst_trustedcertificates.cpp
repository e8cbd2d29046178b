/*
 * Tests TrustedCertificates, which keeps one "host:port fingerprint" line with a CRLF end per
 * server in the file at the path it is given. Also tests Fingerprint, which formats a
 * certificate's SHA-256 digest. Remember rewrites the whole file: it keeps every other server's
 * line in order, replaces the line for the same host, compared without regard to case, and port,
 * and drops duplicates. It leaves mode 0600 and no other file in the folder. Remember returns
 * false, and Remembered gives an empty string, when the path is a directory or a planted link.
 */
#include "session/trustedcertificates.h"

#include "filebytes.h"
#include "plantedlink.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Host, Port and NewFingerprint make up the entry most tests write. NewFingerprint is not a real
// digest; the file stores whatever text it is given.
const QString Host = QStringLiteral("pop.example.org");
const quint16 Port = 995;
const QString NewFingerprint = QStringLiteral("AA:BB:CC");

} // namespace

class TrustedCertificatesTest : public QObject {
    Q_OBJECT
private slots:
    void fingerprintIsSha256InHexPairs();
    void rememberKeepsEveryOtherLine_data();
    void rememberKeepsEveryOtherLine();
    void remembersPerHostAndPort();
    void unreadableFileIsLeftAlone();
    void linkIsNeitherReadNorWritten_data();
    void linkIsNeitherReadNorWritten();
};

void TrustedCertificatesTest::fingerprintIsSha256InHexPairs()
{
    // TALLYBOX_TEST_DATA must be a string literal, since it is joined to the relative name at
    // compile time.
    QFile file(QStringLiteral(TALLYBOX_TEST_DATA "/tls/localhost.crt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // As openssl x509 -fingerprint -sha256 prints it.
    QCOMPARE(Fingerprint(QSslCertificate(file.readAll())),
             QStringLiteral("F9:6F:BD:B5:6E:1D:31:31:13:3E:D8:F1:7E:AB:28:18:"
                            "F9:2E:23:36:99:CB:00:6E:D4:7C:4D:FD:24:10:5B:E9"));
}

void TrustedCertificatesTest::rememberKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // The new entry is appended last unless a line for the same server already exists, in which
    // case it takes that line's place.
    const QByteArray entry = "pop.example.org:995 AA:BB:CC\r\n";
    QTest::newRow("no file yet") << QByteArray() << entry;
    QTest::newRow("other servers kept, in order")
        << QByteArray("a.example:110 11:22\r\npop.example.org:110 33:44\r\n")
        << "a.example:110 11:22\r\npop.example.org:110 33:44\r\n" + entry;
    QTest::newRow("the server's line replaced, a duplicate dropped")
        << QByteArray("POP.Example.org:995 OLD\r\nx:1 y\r\npop.example.org:995 OLDER\r\n")
        << QByteArray("pop.example.org:995 AA:BB:CC\r\nx:1 y\r\n");
    // Lines that are not entries, even bytes that are not UTF-8, come back byte for byte. LF ends
    // and a missing final end all become CRLF.
    QTest::newRow("foreign lines and LF ends kept as lines")
        << QByteArray("scritto a mano\n\xe8 Latin-1\nx:1 y") << "scritto a mano\r\n\xe8 Latin-1\r\nx:1 y\r\n" + entry;
}

void TrustedCertificatesTest::rememberKeepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    const QString path = folder.filePath(TrustedCertificates::FileName);
    // An empty before means the file is never created, which covers the first Remember in a fresh
    // folder.
    if (!before.isEmpty())
        QVERIFY(WriteBytes(path, before));
    const TrustedCertificates trusted(path);

    QVERIFY(trusted.Remember(Host, Port, NewFingerprint));

    QCOMPARE(ReadBytes(path), after);
    // The mode is octal 0600: read and write for the owner only.
    QCOMPARE(PermissionBits(path), 0600);
    // Only the file itself may remain, so any helper file used while writing must be gone.
    QCOMPARE(FolderEntries(folder.path()), QStringList{TrustedCertificates::FileName});
    QCOMPARE(trusted.Remembered(Host, Port), NewFingerprint);
}

void TrustedCertificatesTest::remembersPerHostAndPort()
{
    QTemporaryDir folder;
    const TrustedCertificates trusted(folder.filePath(TrustedCertificates::FileName));
    QCOMPARE(trusted.Remembered(Host, Port), QString());

    QVERIFY(trusted.Remember(Host, Port, NewFingerprint));
    QVERIFY(trusted.Remember(QStringLiteral("127.0.0.1"), Port, QStringLiteral("11:22")));

    // The host matches regardless of case but otherwise exactly: the port must agree, and a parent
    // domain does not match.
    QCOMPARE(trusted.Remembered(QStringLiteral("POP.EXAMPLE.ORG"), Port), NewFingerprint);
    QCOMPARE(trusted.Remembered(Host, 110), QString());
    QCOMPARE(trusted.Remembered(QStringLiteral("example.org"), Port), QString());
    QCOMPARE(trusted.Remembered(QStringLiteral("127.0.0.1"), Port), QStringLiteral("11:22"));
}

void TrustedCertificatesTest::unreadableFileIsLeftAlone()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(TrustedCertificates::FileName);
    // A directory stands where the file should be. Remembered gives an empty answer, Remember
    // reports false, and the directory stays.
    QVERIFY(QDir().mkdir(path));
    const TrustedCertificates trusted(path);

    QCOMPARE(trusted.Remembered(Host, Port), QString());
    QVERIFY(!trusted.Remember(Host, Port, NewFingerprint));
    QVERIFY(QFileInfo(path).isDir());
}

void TrustedCertificatesTest::linkIsNeitherReadNorWritten_data()
{
    // AddLinkKindRows supplies the link column of PlantedLink::Kind values.
    AddLinkKindRows();
}

void TrustedCertificatesTest::linkIsNeitherReadNorWritten()
{
    QFETCH(PlantedLink::Kind, link);
    QTemporaryDir folder;
    const QString path = folder.filePath(TrustedCertificates::FileName);
    // The link is planted with content that would match Host and Port if it were followed. An
    // empty Remembered and untouched() before and after show that it was neither read nor written
    // through.
    const PlantedLink planted(path, link, "pop.example.org:995 AA:BB:CC\r\n");
    QVERIFY(planted.untouched());
    const TrustedCertificates trusted(path);

    QCOMPARE(trusted.Remembered(Host, Port), QString());
    QVERIFY(!trusted.Remember(Host, Port, QStringLiteral("DD:EE")));
    QVERIFY(planted.untouched());
    QCOMPARE(FolderEntries(folder.path()), QStringList{TrustedCertificates::FileName});
}

QTEST_MAIN(TrustedCertificatesTest)
#include "tst_trustedcertificates.moc"
