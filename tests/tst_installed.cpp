// The installed tree: what `cmake --install` puts where the desktop looks,
// and the installed program run by an ordinary user from a read-only prefix.
#include "desktopentry.h"
#include "filebytes.h"
#include "unprivileged.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const auto EveryoneEnters = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Runs a tool to its end; its exit code, or -1 when it did not start or end in time.
int Run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Stops a process that is still running when the test leaves.
struct Ending {
    explicit Ending(QProcess &process) : process(process) {}
    ~Ending()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess &process;
};
} // namespace

class InstalledTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void desktopEntry();
    void metainfo();
    void icons_data();
    void icons();
    void programAsOrdinaryUser();

private:
    QString installed(const QString &path) const { return prefix + "/" + path; }
    // The window named title on the virtual display, waited for.
    QString waitForWindow(const QString &title);
    // "WIDTH", "HEIGHT" and the rest of xdotool's geometry of window.
    int geometryOf(const QString &window, const QString &field);
    // Clicks at a design place of window, grown as the window has grown from its design width.
    bool clickAt(const QString &window, int designWidth, int x, int y);
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr);

    QTemporaryDir scratch;
    QString prefix;
    QString display;
};

void InstalledTest::initTestCase()
{
    QVERIFY(QFile::setPermissions(scratch.path(), EveryoneEnters));
    prefix = scratch.filePath("usr");
    QByteArray log;
    QCOMPARE(Run(CMAKE_COMMAND_PATH, {"--install", TALLYBOX_BINARY_DIR, "--prefix", prefix}, &log), 0);
    // Nobody but root could write there, and the program must not need to.
    QCOMPARE(Run("chmod", {"-R", "a-w", prefix}), 0);
}

void InstalledTest::cleanupTestCase()
{
    Run("chmod", {"-R", "u+w", prefix});
}

void InstalledTest::desktopEntry()
{
    const QString entry = installed("share/applications/tallybox.desktop");
    QCOMPARE(DesktopEntryProblems(entry), QByteArray());
    const QMap<QString, QString> keys = DesktopKeys(entry);
    QCOMPARE(keys.value("Name"), QString("Tallybox"));
    QCOMPARE(keys.value("Exec"), QString("tallybox"));
    QCOMPARE(keys.value("Icon"), QString("tallybox"));
    QCOMPARE(keys.value("Categories"), QString("Network;Email;"));
    // The windows tell the desktop this name (the application's name, the desktop file name).
    QCOMPARE(keys.value("StartupWMClass"), QString("tallybox"));
    QVERIFY(!keys.value("GenericName").isEmpty() && !keys.value("Comment").isEmpty());
    QVERIFY(QFileInfo(installed("bin/tallybox")).isExecutable());
    QVERIFY(QFileInfo(installed("share/tallybox/tallybox.hlp")).isFile());
}

void InstalledTest::metainfo()
{
    const QString metainfo = installed("share/metainfo/io.github.tallybox.Tallybox.metainfo.xml");
    QByteArray report;
    QVERIFY2(Run("appstreamcli", {"validate", "--no-net", metainfo}, &report) == 0, report.constData());
    const QByteArray text = ReadBytes(metainfo);
    QVERIFY(text.contains("<launchable type=\"desktop-id\">tallybox.desktop</launchable>"));
    QVERIFY(text.contains("<description>"));
    QVERIFY(text.contains("<screenshot type=\"default\">"));
}

void InstalledTest::icons_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void InstalledTest::icons()
{
    QFETCH(int, size);
    const QImage icon(installed(QString("share/icons/hicolor/%1x%1/apps/tallybox.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(QFileInfo(installed("share/icons/hicolor/scalable/apps/tallybox.svg")).isFile());
}

bool InstalledTest::xdotool(const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.start("xdotool", arguments);
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    if (output)
        *output = process.readAllStandardOutput();
    return ended && process.exitCode() == 0;
}

QString InstalledTest::waitForWindow(const QString &title)
{
    QByteArray found;
    if (!xdotool({"search", "--sync", "--onlyvisible", "--name", title}, &found))
        return QString();
    return QString::fromLatin1(found.split('\n').first());
}

int InstalledTest::geometryOf(const QString &window, const QString &field)
{
    QByteArray geometry;
    if (!xdotool({"getwindowgeometry", "--shell", window}, &geometry))
        return 0;
    return QString::fromLatin1(geometry).section(field + "=", 1).section('\n', 0, 0).toInt();
}

bool InstalledTest::clickAt(const QString &window, int designWidth, int x, int y)
{
    // The desktop's font may be larger than the design's, and every place with it.
    const double growth = double(geometryOf(window, "WIDTH")) / designWidth;
    return xdotool({"mousemove", "--window", window, QString::number(qRound(x * growth)),
                    QString::number(qRound(y * growth)), "click", "1"});
}

void InstalledTest::programAsOrdinaryUser()
{
    // A fresh home for the ordinary user, and a virtual display without a window manager.
    const QString home = scratch.filePath("home");
    QVERIFY(QDir().mkdir(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(HandToUnprivilegedUser(home));
    QProcess server;
    const Ending serverEnds(server);
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY2(server.waitForStarted(), "Xvfb is missing: scripts/install-deps.sh installs it");
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += server.readAllStandardOutput()).contains('\n'), 20000);
    display = ":" + QString::fromLatin1(number.trimmed());

    QProcess program;
    const Ending programEnds(program);
    QProcessEnvironment environment;
    environment.insert("HOME", home);
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("PATH", "/usr/bin:/bin");
    program.setProcessEnvironment(environment);
    const QStringList command = UnprivilegedCommand({installed("bin/tallybox")});
    program.start(command.first(), command.mid(1));

    // No account yet: the account dialog comes first. Login and password
    // typed, the host and port left as offered, then OK (places in pixels).
    const QString dialog = waitForWindow("Account principale");
    QVERIFY2(!dialog.isEmpty(), program.readAllStandardError().constData());
    constexpr int DialogWidth = 295;
    QVERIFY(clickAt(dialog, DialogWidth, 186, 18));
    QVERIFY(xdotool({"type", "--delay", "20", "utente"}));
    QVERIFY(clickAt(dialog, DialogWidth, 186, 42));
    QVERIFY(xdotool({"type", "--delay", "20", "abc"}));
    QVERIFY(clickAt(dialog, DialogWidth, 178, 92));

    const QString folder = home + "/.config/tallybox";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + "/account.cfg").isFile(), 20000);
    QCOMPARE(ReadBytes(folder + "/account.cfg"), QByteArray("utente\r\nbdf\r\npop.example.com\r\n110\r\n"));
    QCOMPARE(PermissionBits(folder + "/account.cfg"), 0600);
    QCOMPARE(PermissionBits(folder), 0700);

    // Help sits 88 pixels below the menu bar, 672 from the left, in a
    // 738-pixel-wide client area 397 pixels high; the menu bar is what the
    // window has above it.
    const QString main = waitForWindow("^Tallybox");
    QVERIFY(!main.isEmpty());
    constexpr int ClientWidth = 738;
    const double growth = double(geometryOf(main, "WIDTH")) / ClientWidth;
    const int menuBar = geometryOf(main, "HEIGHT") - qRound(397 * growth);
    QVERIFY(menuBar > 0);
    QVERIFY(xdotool({"mousemove", "--window", main, QString::number(qRound(698 * growth)),
                     QString::number(menuBar + qRound(95 * growth)), "click", "1"}));
    QVERIFY(!waitForWindow("Guida").isEmpty());
}

QTEST_MAIN(InstalledTest)
#include "tst_installed.moc"
