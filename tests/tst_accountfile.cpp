/*
 * Tests the account file code: the position-based password scramble, reading a four-line record
 * into four line edits, and writing that record back byte for byte. It also covers the optional
 * settings lines after the record, and how writes behave around links, permissions, read-only
 * folders, size limits and error boxes. Most tests pair a _data function that adds QTest rows with
 * a body that fetches them. The body builds a Record, plants bytes in a fresh QTemporaryDir and
 * calls the function under test. It then compares the box texts, file bytes, folder entries or
 * permission bits.
 */
#include "accounts/accountfile.h"
#include "app/texthelpers.h"

#include "filebytes.h"
#include "modalscript.h"
#include "plantedlink.h"
#include "unprivileged.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

// Registers Security with Qt's metatype system so it can be a QTest column type and go through
// QFETCH.
Q_DECLARE_METATYPE(Security)

namespace {
// Starting texts of an untouched Record. They differ from every value a file row supplies, so a
// test can tell exactly which boxes a failed read filled before it stopped.
const QStringList Untouched = {"L0", "P0", "H0", "N0"};

// Four loose boxes standing in for a dialog's account record.
struct Record {
    // Takes the four texts in file order (login, password, host, port). The list must hold at
    // least four entries, because at() asserts on a shorter list.
    explicit Record(const QStringList &texts = Untouched)
    {
        login.setText(texts.at(0));
        password.setText(texts.at(1));
        host.setText(texts.at(2));
        port.setText(texts.at(3));
    }
    // Hands out pointers to the members, so the Record must outlive any AccountBoxes taken from
    // it.
    AccountBoxes boxes() { return {&login, &password, &host, &port}; }
    QStringList texts() const { return {login.text(), password.text(), host.text(), port.text()}; }

    QLineEdit login, password, host, port;
};

// Maps each byte to the character with the same code, so "\xfa" is code 250 whatever the source
// encoding. The Latin-1 test rows depend on this.
QString Latin1(const char *bytes)
{
    return QString::fromLatin1(bytes);
}
}

// QTest runs each private slot as a test. Any slot ending in _data runs first and fills the rows
// its namesake fetches.
class AccountFileTest : public QObject {
    Q_OBJECT

private slots:
    void scrambleShiftsByPosition_data();
    void scrambleShiftsByPosition();
    void unscrambleRefusesCodeBelowPosition();
    void passwordLimits_data();
    void passwordLimits();

    void readFields_data();
    void readFields();
    void readFailsWithoutAFile();

    void writeExactBytesAndReadBack_data();
    void writeExactBytesAndReadBack();
    void securityLineFollowsTheRecord_data();
    void securityLineFollowsTheRecord();
    void passwordPlaceFollowsTheRecord_data();
    void passwordPlaceFollowsTheRecord();
    void writeIsOwnerOnly_data();
    void writeIsOwnerOnly();
    void refusedRecordWritesNothing_data();
    void refusedRecordWritesNothing();
    void settingsValuesReadBackOrAreRefused_data();
    void settingsValuesReadBackOrAreRefused();
    void everyLatin1CharacterReadsBackOrIsRefused_data();
    void everyLatin1CharacterReadsBackOrIsRefused();
    void linkIsNeitherReadNorWritten_data();
    void linkIsNeitherReadNorWritten();
    void failedWriteIsReported_data();
    void failedWriteIsReported();
    void readOnlyFolderSavesOnlyInPlace_data();
    void readOnlyFolderSavesOnlyInPlace();
    void interruptedWriteKeepsOldFile_data();
    void interruptedWriteKeepsOldFile();
    void saveTellsTheUser_data();
    void saveTellsTheUser();

private:
    // One temporary folder shared by every test of this object and removed when the object is
    // destroyed. Tests that must see exactly which files a call leaves behind make their own
    // QTemporaryDir instead.
    QTemporaryDir folder;
    QString pathOf(const QString &name) const { return folder.filePath(name); }
};

void AccountFileTest::scrambleShiftsByPosition_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("scrambled");
    // Each character is raised by its 1-based position: a+1=b, b+2=d, c+3=f.
    QTest::newRow("letters") << "abc" << "bdf";
    // Space (32)+1=33 '!', 'p' (112)+2=114 'r', 'w' (119)+3=122 'z', space+4=36 '$'.
    QTest::newRow("spaces shift like the rest") << " pw " << "!rz$";
    QTest::newRow("empty") << "" << "";
    // Code 250 at positions 1 to 5 becomes 251 to 255. This is the highest result that stays
    // within Latin-1.
    QTest::newRow("Latin-1 up to 255") << Latin1("\xfa\xfa\xfa\xfa\xfa") << Latin1("\xfb\xfc\xfd\xfe\xff");
    QTest::newRow("code 0") << QString(QChar(0)) << QString(QChar(1));
}

void AccountFileTest::scrambleShiftsByPosition()
{
    QFETCH(QString, plain);
    QFETCH(QString, scrambled);
    // The scramble is checked in both directions, so every row must also unscramble back to the
    // plain text.
    QCOMPARE(ScramblePassword(plain), scrambled);
    QCOMPARE(UnscramblePassword(scrambled), std::optional<QString>(plain));
}

void AccountFileTest::unscrambleRefusesCodeBelowPosition()
{
    // Unscrambling subtracts the position and refuses any code smaller than its position. Here
    // code 0 sits at position 1.
    QCOMPARE(UnscramblePassword(QString(QChar(0)) + "bc"), std::nullopt);
    // Code 1 at position 2 would go below zero, so it is refused.
    QCOMPARE(UnscramblePassword(QString("a") + QChar(1)), std::nullopt);
    // Code 2 at position 2 gives exactly 0, which is allowed, and 'a' at position 1 gives '`'.
    QCOMPARE(UnscramblePassword(QString("a") + QChar(2)), std::optional<QString>(QString("`") + QChar(0)));
}

void AccountFileTest::passwordLimits_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("fits");
    // A password fits only if every scrambled code stays at or below 255 and never becomes 10 or
    // 13. Here 250+5=255 fits, while the next row gives 250+6=256 and does not.
    QTest::newRow("code 250 at position 5") << Latin1("aaaa\xfa") << true;
    QTest::newRow("code 250 at position 6") << Latin1("aaaaa\xfa") << false;
    QTest::newRow("code 255 at position 1") << Latin1("\xff") << false;
    QTest::newRow("outside Latin-1") << QString::fromUtf8("\xe2\x82\xac") << false;
    QTest::newRow("last UTF-16 code") << QString(QChar(0xffff)) << false;
    // 9+1=10 would put a line feed inside the password line. The next row gives 12+1=13, a
    // carriage return.
    QTest::newRow("shifted to LF") << QString(QChar(9)) << false;
    QTest::newRow("shifted to CR") << QString(QChar(12)) << false;
    // 3 at position 7 gives 3+7=10, a line feed.
    QTest::newRow("shifted to LF at position 7") << QString("aaaaaa") + QChar(3) << false;
    QTest::newRow("shifted to 12") << QString(QChar(11)) << true;
    // '~' is 126, so 126+129=255 is the last length of tildes that fits; 130 tildes reaches 256.
    QTest::newRow("printable at position 129") << QString(129, u'~') << true;
    QTest::newRow("printable at position 130") << QString(130, u'~') << false;
}

void AccountFileTest::passwordLimits()
{
    QFETCH(QString, password);
    QFETCH(bool, fits);
    QCOMPARE(PasswordFitsFormat(password), fits);
}

void AccountFileTest::readFields_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("texts");

    const QStringList plain = {"user", "abc", "pop.host.it", "110"};
    // The stored password "bdf" unscrambles to "abc" in every row that uses it.
    QTest::newRow("four lines") << QByteArray("user\r\nbdf\r\npop.host.it\r\n110\r\n") << true << plain;
    QTest::newRow("no final line end") << QByteArray("user\r\nbdf\r\npop.host.it\r\n110") << true << plain;
    QTest::newRow("lone LF line ends") << QByteArray("user\nbdf\npop.host.it\n110\n") << true << plain;
    // Anything after the port line, even NUL or 0xff bytes, is never parsed, so it cannot make the
    // read fail.
    QTest::newRow("lines after the fourth ignored")
        << QByteArrayLiteral("user\r\nbdf\r\npop.host.it\r\n110\r\nmore\r\n\0\xff,\r\n") << true << plain;
    // Login and password lines are taken whole, with no field splitting or trimming. The stored
    // "-\"%" unscrambles to 45-1=44 ',', 34-2=32 space and 37-3=34 '"'.
    QTest::newRow("login and password are whole lines")
        << QByteArray(" a,\"b\" \r\n-\"%\r\nh\r\n1\r\n") << true
        << QStringList{" a,\"b\" ", ", \"", "h", "1"};
    // The password byte 0xe9 at position 1 unscrambles to 0xe8.
    QTest::newRow("Latin-1 bytes") << QByteArray("\xe8\xff\r\n\xe9\r\nh\r\n1\r\n") << true
                                   << QStringList{Latin1("\xe8\xff"), Latin1("\xe8"), "h", "1"};
    // The host line is split at commas and blanks are trimmed. A second field on it becomes the
    // port, and then the fourth line is never read.
    QTest::newRow("comma in host line: port from that line, fourth unread")
        << QByteArray("u\r\nbdf\r\nhost, 995\r\n110\r\n") << true << QStringList{"u", "abc", "host", "995"};
    QTest::newRow("host line ending in a comma: empty port")
        << QByteArray("u\r\nbdf\r\nhost,\r\n110\r\n") << true << QStringList{"u", "abc", "host", ""};
    QTest::newRow("comma in port line") << QByteArray("u\r\nbdf\r\nh\r\n995,110\r\n") << true
                                        << QStringList{"u", "abc", "h", "995"};
    // A field that opens with a double quote runs to the next quote, and any text after the
    // closing quote is dropped.
    QTest::newRow("quoted fields") << QByteArray("u\r\nbdf\r\n\"a,b\"\r\n \"1 1\"x\r\n") << true
                                   << QStringList{"u", "abc", "a,b", "1 1"};
    QTest::newRow("quoted field without closing quote") << QByteArray("u\r\nbdf\r\n\"a,b\r\n110\r\n") << true
                                                        << QStringList{"u", "abc", "a,b", "110"};
    QTest::newRow("blanks around fields dropped") << QByteArray("u\r\nbdf\r\n  h  \r\n  110 \r\n") << true
                                                  << QStringList{"u", "abc", "h", "110"};
    QTest::newRow("empty host line") << QByteArray("u\r\nbdf\r\n\r\n110\r\n") << true
                                     << QStringList{"u", "abc", "", "110"};
    // 32767 is the default maximum length of a QLineEdit, so this is the longest login a box keeps
    // unchanged.
    QTest::newRow("longest value a box holds") << QByteArray(32767, 'x') + "\r\nbdf\r\nh\r\n1\r\n" << true
                                               << QStringList{QString(32767, u'x'), "abc", "h", "1"};

    // On failure the boxes keep whatever had already been filled. The rows below show how far each
    // read got before it stopped.
    QTest::newRow("empty file") << QByteArray() << false << Untouched;
    QTest::newRow("one line") << QByteArray("u\r\n") << false << QStringList{"u", "P0", "H0", "N0"};
    // Reaching the end of the file where the port should be fails the read, yet the host is
    // already set.
    QTest::newRow("three lines: fails after the host")
        << QByteArray("u\r\nbdf\r\nh\r\n") << false << QStringList{"u", "abc", "h", "N0"};
    QTest::newRow("three lines, only blanks after") << QByteArray("u\r\nbdf\r\nh\r\n   ") << false
                                                    << QStringList{"u", "abc", "h", "N0"};
    // A refused password leaves the login set and the three later boxes untouched.
    QTest::newRow("first password code 0") << QByteArrayLiteral("u\r\n\0bc\r\nh\r\n110\r\n") << false
                                           << QStringList{"u", "P0", "H0", "N0"};
    QTest::newRow("second password code below 2") << QByteArray("u\r\na\x01\r\nh\r\n110\r\n") << false
                                                   << QStringList{"u", "P0", "H0", "N0"};
    // A login one character longer than a box holds fails before any box is set, so all four stay
    // untouched.
    QTest::newRow("login longer than a box holds") << QByteArray(32768, 'x') + "\r\nbdf\r\nh\r\n1\r\n" << false
                                                   << Untouched;
}

void AccountFileTest::readFields()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(QStringList, texts);
    const QString path = pathOf("read.cfg");
    // Every row writes over the same read.cfg in the shared folder, so each read sees only that
    // row's bytes.
    QVERIFY(WriteBytes(path, bytes));
    Record record;
    QCOMPARE(ReadAccountFile(path, record.boxes()), read);
    QCOMPARE(record.texts(), texts);
}

void AccountFileTest::readFailsWithoutAFile()
{
    Record record;
    QVERIFY(!ReadAccountFile(pathOf("missing.cfg"), record.boxes()));
    // A folder at the path must fail like a missing file.
    QVERIFY(!ReadAccountFile(folder.path(), record.boxes()));
#ifdef Q_OS_UNIX
    // A pipe without a writer would block the open for ever.
    const QString pipe = pathOf("pipe.cfg");
    // Mode 0600 fifo with no writer. The read must refuse it rather than wait on the open.
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!ReadAccountFile(pipe, record.boxes()));
#endif
    // None of the three failed reads may touch a box.
    QCOMPARE(record.texts(), Untouched);
}

void AccountFileTest::writeExactBytesAndReadBack_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QStringList{"user", "abc", "pop.host.it", "110"}
                           << QByteArray("user\r\nbdf\r\npop.host.it\r\n110\r\n");
    QTest::newRow("spaces, commas and quotes kept")
        << QStringList{" a,\"b\" ", " pw ", "pop.host.it", "port"}
        << QByteArray(" a,\"b\" \r\n!rz$\r\npop.host.it\r\nport\r\n");
    QTest::newRow("Latin-1") << QStringList{Latin1("\xe8"), Latin1("\xe8"), "h", "1"}
                             << QByteArray("\xe8\r\n\xe9\r\nh\r\n1\r\n");
    // Four empty fields still give four CR LF line ends, so the record keeps its four lines.
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << QByteArray("\r\n\r\n\r\n\r\n");
}

void AccountFileTest::writeExactBytesAndReadBack()
{
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, bytes);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    Record written(texts);
    // The call without settings is used as the plain four-line write.
    QCOMPARE(WriteAccountFile(path, written.boxes()), AccountWriteResult::Written);
    QCOMPARE(ReadBytes(path), bytes);
    // After a successful write only account.cfg may remain, so no side file is left in the folder.
    QCOMPARE(FolderEntries(target.path()), QStringList{"account.cfg"});

    Record read;
    QVERIFY(ReadAccountFile(path, read.boxes()));
    QCOMPARE(read.texts(), texts);
}

void AccountFileTest::securityLineFollowsTheRecord_data()
{
    QTest::addColumn<Security>("security");
    QTest::addColumn<QByteArray>("bytes");
    // An old file of four lines reads as Automatica, and is written back unchanged.
    QTest::newRow("automatic: four lines, as always") << Security::Automatic << QByteArray("u\r\nbdf\r\nh\r\n110\r\n");
    QTest::newRow("TLS from the start") << Security::TlsFromStart
                                        << QByteArray("u\r\nbdf\r\nh\r\n110\r\nsicurezza=tls\r\n");
    QTest::newRow("STARTTLS required") << Security::StartTlsRequired
                                       << QByteArray("u\r\nbdf\r\nh\r\n110\r\nsicurezza=starttls\r\n");
    QTest::newRow("none") << Security::None << QByteArray("u\r\nbdf\r\nh\r\n110\r\nsicurezza=nessuna\r\n");
}

void AccountFileTest::securityLineFollowsTheRecord()
{
    QFETCH(Security, security);
    QFETCH(QByteArray, bytes);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    QVERIFY(WriteBytes(path, bytes));
    Record read;
    AccountSettings settings;
    QVERIFY(ReadAccountFile(path, read.boxes(), &settings));
    QCOMPARE(settings.security, security);
    // The settings read from the file are written back, and the bytes must come out identical.
    // Security::Automatic adds no line, and the other values add one "sicurezza=" line.
    QCOMPARE(WriteAccountFile(path, read.boxes(), settings), AccountWriteResult::Written);
    QCOMPARE(ReadBytes(path), bytes);
}

void AccountFileTest::passwordPlaceFollowsTheRecord_data()
{
    QTest::addColumn<SecretPlace>("place");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("in the file: four lines, as always") << SecretPlace::File << QByteArray("u\r\nbdf\r\nh\r\n110\r\n");
    QTest::newRow("in the keyring: an empty password line")
        << SecretPlace::Keyring << QByteArray("u\r\n\r\nh\r\n110\r\nsegreto=portachiavi\r\n");
    QTest::newRow("asked at each check") << SecretPlace::AskEachCheck
                                         << QByteArray("u\r\n\r\nh\r\n110\r\nsegreto=chiedi\r\n");
}

void AccountFileTest::passwordPlaceFollowsTheRecord()
{
    QFETCH(SecretPlace, place);
    QFETCH(QByteArray, bytes);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    AccountSettings settings;
    settings.secretPlace = place;
    // Kept elsewhere, the password need not fit the file.
    Record written({"u", place == SecretPlace::File ? "abc" : Latin1("\xff\xff"), "h", "110"});
    QCOMPARE(WriteAccountFile(path, written.boxes(), settings), AccountWriteResult::Written);
    QCOMPARE(ReadBytes(path), bytes);

    Record read;
    AccountSettings readSettings;
    QVERIFY(ReadAccountFile(path, read.boxes(), &readSettings));
    QCOMPARE(readSettings.secretPlace, place);
    // A password kept outside the file reads back as an empty box.
    QCOMPARE(read.password.text(), place == SecretPlace::File ? QStringLiteral("abc") : QString());
    // A line this program does not know is passed over.
    QVERIFY(WriteBytes(path, bytes + "colore=blu\r\n"));
    QVERIFY(ReadAccountFile(path, read.boxes(), &readSettings));
    QCOMPARE(readSettings.secretPlace, place);
}

void AccountFileTest::writeIsOwnerOnly_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new file") << false;
    QTest::newRow("replacing a world-readable file") << true;
}

void AccountFileTest::writeIsOwnerOnly()
{
    QFETCH(bool, replacing);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    if (replacing) {
        // With replacing set, a file readable by group and others is planted first, so the write
        // must narrow existing permissions as well as set them on a new file.
        QVERIFY(WriteBytes(path, "old\r\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
    }
    Record record({"u", "p", "h", "1"});
    QCOMPARE(WriteAccountFile(path, record.boxes()), AccountWriteResult::Written);
    // QFile::permissions also reports the current user's flags. Masking with the nine owner, group
    // and other bits keeps only the mode that the comparison checks.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                        | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path) & everyone, QFile::ReadOwner | QFile::WriteOwner);
}

void AccountFileTest::refusedRecordWritesNothing_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<AccountWriteResult>("result");
    const QString euro = QString::fromUtf8("\xe2\x82\xac");
    // 250 at position 6 scrambles to 256, so the password is refused as not storable.
    QTest::newRow("password beyond 255") << QStringList{"u", Latin1("aaaaa\xfa"), "h", "1"}
                                         << AccountWriteResult::PasswordNotStorable;
    QTest::newRow("password outside Latin-1") << QStringList{"u", euro, "h", "1"}
                                              << AccountWriteResult::PasswordNotStorable;
    // 12 at position 1 scrambles to 13, a carriage return.
    QTest::newRow("password shifted to CR") << QStringList{"u", QString(QChar(12)), "h", "1"}
                                            << AccountWriteResult::PasswordNotStorable;
    QTest::newRow("login outside Latin-1") << QStringList{euro, "p", "h", "1"}
                                           << AccountWriteResult::TextNotStorable;
    QTest::newRow("host with a line end") << QStringList{"u", "p", "a\nb", "1"}
                                          << AccountWriteResult::TextNotStorable;
    QTest::newRow("login with a lone CR") << QStringList{"a\rb", "p", "h", "1"}
                                          << AccountWriteResult::TextNotStorable;
    // Host and port are read as comma-delimited fields.
    QTest::newRow("host with a comma") << QStringList{"u", "p", "pop.a.it,pop.b.it", "1"}
                                       << AccountWriteResult::TextNotStorable;
    QTest::newRow("port with a comma") << QStringList{"u", "p", "h", "995,110"}
                                       << AccountWriteResult::TextNotStorable;
    // On reading, a leading double quote opens a quoted field, so the port would not read back as
    // written.
    QTest::newRow("port opening with a double quote") << QStringList{"u", "p", "h", "\"995\""}
                                                      << AccountWriteResult::TextNotStorable;
}

void AccountFileTest::refusedRecordWritesNothing()
{
    QFETCH(QStringList, texts);
    QFETCH(AccountWriteResult, result);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    // The planted "old" line must survive each refusal byte for byte. This shows that a refused
    // record is caught before the file is opened or replaced.
    QVERIFY(WriteBytes(path, "old\r\n"));
    Record record(texts);
    QCOMPARE(WriteAccountFile(path, record.boxes()), result);
    QCOMPARE(ReadBytes(path), QByteArray("old\r\n"));
    // No side file may be left behind by a refused write either.
    QCOMPARE(FolderEntries(target.path()), QStringList{"account.cfg"});
}

void AccountFileTest::settingsValuesReadBackOrAreRefused_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("storable");
    // A token server once answered this: the later line would win at the next read.
    QTest::newRow("CR LF and a line of its own")
        << "R1\r\noauth2-token=https://attacker.example/token" << false;
    QTest::newRow("lone LF") << "R1\noauth2-token=x" << false;
    QTest::newRow("lone CR") << "R1\roauth2-token=x" << false;
    QTest::newRow("outside Latin-1") << QString::fromUtf8("R1\u20ac") << false;
    // Equals signs after the first and blanks at either end must survive the round trip.
    QTest::newRow("equals signs and blanks") << " a=b==c " << true;
    QTest::newRow("Latin-1 letters") << Latin1("gettone\xe8") << true;
}

// Every value of the settings lines, wherever it came from (a dialog, a
// token server), reads back as it was or nothing is written.
void AccountFileTest::settingsValuesReadBackOrAreRefused()
{
    QFETCH(QString, value);
    QFETCH(bool, storable);
    const OAuthSettings plain{"custom", "https://a.example/", "https://t.example/", "s", "c", "cs", "r"};
    // Pointers to members let one loop put the same value into each of the seven OAuth fields in
    // turn.
    const QList<QString OAuthSettings::*> fields = {&OAuthSettings::provider,     &OAuthSettings::authorizeUrl,
                                                   &OAuthSettings::tokenUrl,     &OAuthSettings::scope,
                                                   &OAuthSettings::clientId,     &OAuthSettings::clientSecret,
                                                   &OAuthSettings::refreshToken};
    // Each field is tried with the password kept in the file and in the keyring.
    for (const SecretPlace place : {SecretPlace::File, SecretPlace::Keyring}) {
        for (QString OAuthSettings::*field : fields) {
            QTemporaryDir target;
            const QString path = target.filePath("account.cfg");
            QVERIFY(WriteBytes(path, "old\r\n"));
            AccountSettings settings;
            settings.secretPlace = place;
            settings.oauth = plain;
            // Only the field under test carries the value; the other fields keep plain values that
            // are always storable.
            settings.oauth.value().*field = value;
            // Secrets kept in the keyring never reach the file.
            const bool secret = field == &OAuthSettings::clientSecret || field == &OAuthSettings::refreshToken;
            // A secret placed in the keyring is left out of the file, so even an unstorable value
            // lets the write go ahead.
            const bool written = storable || (secret && place == SecretPlace::Keyring);
            // The password is empty so that the OAuth value alone decides whether the write is
            // refused.
            Record record({"u", "", "h", "1"});
            QCOMPARE(WriteAccountFile(path, record.boxes(), settings),
                     written ? AccountWriteResult::Written : AccountWriteResult::TextNotStorable);
            // AccountSettingsLines must refuse exactly when the write does, so both paths apply
            // the same check.
            QCOMPARE(AccountSettingsLines(settings).has_value(), written);
            if (!written) {
                QCOMPARE(ReadBytes(path), QByteArray("old\r\n"));
                continue;
            }
            const std::optional<AccountSettings> read = ReadAccountFileSettings(path);
            QVERIFY(read && read->oauth);
            // Only fields actually written to the file can be compared after reading.
            if (!secret || place == SecretPlace::File)
                QCOMPARE(read->oauth.value().*field, value);
        }
    }
}

void AccountFileTest::everyLatin1CharacterReadsBackOrIsRefused_data()
{
    QTest::addColumn<int>("field"); // in file order: login, password, host, port
    QTest::addColumn<int>("position"); // where the character goes in "ab"
    QTest::addColumn<QString>("refused");
    QTest::addColumn<AccountWriteResult>("refusal");
    const auto text = AccountWriteResult::TextNotStorable;
    const auto password = AccountWriteResult::PasswordNotStorable;
    // Position 0 puts the character before "ab", 1 between the letters and 2 after them.
    const char *const places[] = {"first", "inside", "last"};
    for (int position = 0; position < 3; ++position)
        QTest::addRow("login, %s", places[position]) << 0 << position << "\r\n" << text;
    // Shifted by its position, a character must stay within 255 and not become CR or LF.
    QTest::newRow("password, first") << 1 << 0 << Latin1("\x09\x0c\xff") << password;
    // At position 2: 8, 11, 254 and 255 become 10, 13, 256 and 257.
    QTest::newRow("password, inside") << 1 << 1 << Latin1("\x08\x0b\xfe\xff") << password;
    // At position 3: 7, 10, 253, 254 and 255 become 10, 13, 256, 257 and 258.
    QTest::newRow("password, last") << 1 << 2 << Latin1("\x07\x0a\xfd\xfe\xff") << password;
    // A field that opens with a double quote ends at the next; spaces around one are left out on writing.
    const QString fieldRefuses[] = {"\r\n,\"", "\r\n,", "\r\n,"};
    for (int field : {2, 3}) {
        for (int position = 0; position < 3; ++position)
            QTest::addRow("%s, %s", field == 2 ? "host" : "port", places[position])
                << field << position << fieldRefuses[position] << text;
    }
}

void AccountFileTest::everyLatin1CharacterReadsBackOrIsRefused()
{
    QFETCH(int, field);
    QFETCH(int, position);
    QFETCH(QString, refused);
    QFETCH(AccountWriteResult, refusal);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    QStringList wrong;
    // Every code from 0 to 255 is tried, and the failing codes are gathered rather than stopping
    // at the first. A single comparison then lists them all.
    for (int code = 0; code <= 255; ++code) {
        const QChar c{char16_t(code)};
        QStringList texts = {"u", "p", "h", "1"};
        // For example, with field 3, position 1 and code 44 the port becomes "a,b", which must be
        // refused.
        texts[field] = QString("ab").insert(position, c);
        Record written(texts);
        const AccountWriteResult result = WriteAccountFile(path, written.boxes());
        Record read;
        QStringList expected = texts;
        if (field >= 2)
            expected[field] = TrimBlanks(expected[field]);
        const bool readBack = result == AccountWriteResult::Written && ReadAccountFile(path, read.boxes())
                              && read.texts() == expected;
        // A character in the refused set must give exactly the row's refusal. Any other character
        // must be written and read back equal to the expected texts.
        if (refused.contains(c) ? result != refusal : !readBack)
            wrong << QString::number(code);
    }
    QCOMPARE(wrong, QStringList());
}

void AccountFileTest::linkIsNeitherReadNorWritten_data()
{
    // Rows come from AddLinkKindRows, with one column named link.
    AddLinkKindRows();
}

void AccountFileTest::linkIsNeitherReadNorWritten()
{
    QFETCH(PlantedLink::Kind, link);
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    // Plants a link of the row's kind at the account path, whose target holds a valid four-line
    // record.
    const PlantedLink planted(path, link, "u\r\nbdf\r\nh\r\n1\r\n");
    QVERIFY(planted.untouched());

    Record read;
    // Reading through the link must fail even though the target holds a valid record, and no box
    // may change.
    QVERIFY(!ReadAccountFile(path, read.boxes()));
    QCOMPARE(read.texts(), Untouched);
    Record written({"u", "p", "h", "1"});
    // Writing must fail, leave the target and the link as planted, and put no new entry in the
    // folder.
    QCOMPARE(WriteAccountFile(path, written.boxes()), AccountWriteResult::WriteFailed);
    QVERIFY(planted.untouched());
    QCOMPARE(FolderEntries(target.path()), QStringList{"account.cfg"});
}

void AccountFileTest::failedWriteIsReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder missing") << "missing/account.cfg";
    QTest::newRow("under a regular file") << "plain/account.cfg";
    QTest::newRow("a folder of that name") << "folder.cfg";
}

void AccountFileTest::failedWriteIsReported()
{
    QFETCH(QString, name);
    QTemporaryDir target;
    // A regular file named plain makes the path under it impossible, and an empty folder named
    // folder.cfg stands where a file is asked for.
    QVERIFY(WriteBytes(target.filePath("plain"), "old\r\n"));
    QVERIFY(QDir(target.path()).mkdir("folder.cfg"));
    Record record({"u", "p", "h", "1"});
    QCOMPARE(WriteAccountFile(target.filePath(name), record.boxes()), AccountWriteResult::WriteFailed);
    // Afterwards the folder still holds only the two planted entries. Plain keeps its bytes and
    // folder.cfg stays empty, so nothing was created or replaced.
    QCOMPARE(FolderEntries(target.path()), (QStringList{"folder.cfg", "plain"}));
    QCOMPARE(ReadBytes(target.filePath("plain")), QByteArray("old\r\n"));
    QVERIFY(FolderEntries(target.filePath("folder.cfg")).isEmpty());
}

void AccountFileTest::readOnlyFolderSavesOnlyInPlace_data()
{
    QTest::addColumn<QString>("standing"); // what stands at account.cfg
    QTest::addColumn<bool>("saved");
    QTest::newRow("writable file") << "file" << true;
    QTest::newRow("writable file open to everyone") << "open file" << true;
    QTest::newRow("another user's file writable by everyone") << "foreign file" << false;
    QTest::newRow("read-only file") << "read-only file" << false;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("link to a writable file") << "link" << false;
}

void AccountFileTest::readOnlyFolderSavesOnlyInPlace()
{
    QFETCH(QString, standing);
    QFETCH(bool, saved);
    // A folder the saving user cannot write, with a file there that user may
    // write, and one outside it for a link to point to.
    QTemporaryDir scratch;
    // Mode 0755: the owner may write, and everyone may list and enter.
    const auto everyoneEnters = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(scratch.path(), everyoneEnters));
    const QString program = scratch.filePath("program");
    const QString outside = scratch.filePath("outside.cfg");
    const QString path = program + "/account.cfg";
    const QByteArray old = "old\r\nbdf\r\nh\r\n1\r\n";
    QVERIFY(QDir(scratch.path()).mkdir("program"));
    // The file outside the program folder belongs to the unprivileged user, so a write that
    // followed a link to it would succeed and show up in the compare at the end.
    QVERIFY(WriteBytes(outside, old) && HandToUnprivilegedUser(outside));
    const QHash<QString, QFile::Permissions> modes = {
        {"file", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup},
        {"open file", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther},
        {"foreign file", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther},
        {"read-only file", QFile::ReadOwner}};
    // Making a file that the unprivileged user does not own needs root, because only root can hand
    // files to other users.
    if (standing == "foreign file" && !RunningAsRoot())
        QSKIP("needs another user to own the file");
    if (standing == "link")
        QVERIFY(QFile::link(outside, path));
    else if (!standing.isEmpty())
        QVERIFY(WriteBytes(path, old) && (standing == "foreign file" || HandToUnprivilegedUser(path))
                && QFile::setPermissions(path, modes.value(standing)));
    // The bits are recorded now, so a refused write can be shown to leave them unchanged.
    const int bitsBefore = PermissionBits(path);
    // Mode 0555: from here on no one but root can create or rename entries in the program folder.
    // A save can therefore succeed only by writing the existing file in place.
    QVERIFY(QFile::setPermissions(program, everyoneEnters & ~QFile::WriteOwner));

    Record record({"u", "abc", "h", "1"});
    const bool written = RunUnprivileged(
        [&] { return WriteAccountFile(path, record.boxes()) == AccountWriteResult::Written; });
    // The folder is made writable again before any comparison. A failed check then cannot stop the
    // temporary folder from being removed.
    QVERIFY(QFile::setPermissions(program, everyoneEnters));

    // Only a regular file that the unprivileged user owns and may write is saved. A missing file,
    // a read-only file, a file owned by another user and a link are all refused.
    QCOMPARE(written, saved);
    QCOMPARE(FolderEntries(program), standing.isEmpty() ? QStringList() : QStringList{"account.cfg"});
    QCOMPARE(ReadBytes(outside), old);
    if (standing == "link")
        QCOMPARE(QFileInfo(path).symLinkTarget(), outside);
    else if (!standing.isEmpty()) {
        // The expected bytes hold "abc" scrambled to "bdf".
        QCOMPARE(ReadBytes(path), saved ? QByteArray("u\r\nbdf\r\nh\r\n1\r\n") : old);
        // The password inside is kept from other users.
        QCOMPARE(PermissionBits(path), saved ? 0600 : bitsBefore);
    }
}

void AccountFileTest::interruptedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("loginLength");
    QTest::addColumn<int>("sizeLimit");
    // 20000 login characters against a 4096-byte limit make the write stop part-way.
    QTest::newRow("short write of a long record") << 20000 << 4096;
    // The record is 31 bytes (22 + 3 + 3 + 3) against an 8-byte limit.
    QTest::newRow("failed flush of a short record") << 20 << 8;
}

void AccountFileTest::interruptedWriteKeepsOldFile()
{
#ifdef Q_OS_LINUX
    QFETCH(int, loginLength);
    QFETCH(int, sizeLimit);
    // A file size limit makes the write fail part-way, even for root.
    QTemporaryDir target;
    const QString path = target.filePath("account.cfg");
    const QByteArray old = "old\r\nbdf\r\nh\r\n1\r\n";
    QVERIFY(WriteBytes(path, old));
    Record record({QString(loginLength, u'x'), "p", "h", "1"});

    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = sizeLimit;
    // With SIGXFSZ ignored, passing the size limit makes the write return an error instead of
    // ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const AccountWriteResult result = WriteAccountFile(path, record.boxes());
    // The limit and the handler are restored before any comparison, so a failing check cannot
    // leave the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(result, AccountWriteResult::WriteFailed);
    // The old file must be unchanged, and no partly written copy may stay in the folder.
    QCOMPARE(ReadBytes(path), old);
    QCOMPARE(FolderEntries(target.path()), QStringList{"account.cfg"});
#else
    QSKIP("needs a per-process file size limit");
#endif
}

void AccountFileTest::saveTellsTheUser_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("written") << "p" << "u" << "account.cfg" << "";
    QTest::newRow("password refused") << Latin1("\xff") << "u" << "account.cfg"
                                      << "Errore, la password contiene caratteri non ammessi...";
    QTest::newRow("login refused") << "p" << QString::fromUtf8("\xe2\x82\xac") << "account.cfg"
                                   << "Errore, l'account contiene caratteri non ammessi...";
    QTest::newRow("write failed") << "p" << "u" << "missing/account.cfg"
                                  << "Errore di scrittura dell'account...";
}

void AccountFileTest::saveTellsTheUser()
{
    QFETCH(QString, password);
    QFETCH(QString, login);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir target;
    Record record({login, password, "h", "1"});
    ModalScript script;
    // A box is expected only for the error rows, and the script presses Ok in it. Any other modal
    // counts as unexpected.
    if (!message.isEmpty())
        script.pressInBox(QMessageBox::Ok);

    // SaveAccountFile returns true only when the file is written, and shows a box for each kind of
    // failure.
    QCOMPARE(SaveAccountFile(nullptr, target.filePath(name), record.boxes()), message.isEmpty());
    // Each failure shows exactly one box, with the text for its result.
    QCOMPARE(script.boxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(script.unexpected().isEmpty());
    if (!message.isEmpty()) {
        // Each error box is critical, and its title begins with a space.
        QCOMPARE(script.boxes().first().title, QString(" Errore"));
        QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    }
}

QTEST_MAIN(AccountFileTest)
#include "tst_accountfile.moc"
