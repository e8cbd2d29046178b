// `make demo`: Tallybox against a private Dovecot on loopback that serves the
// sample mailbox of demo/mail. The program runs from a temporary folder of
// its own, so the demo account is written there and the user's own accounts
// are never read or touched; the server and the folders go when the program
// ends, also after Ctrl+C.
#include "accounts/accountfile.h"

#include "dovecotserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t stopRequested = 0;

// A handler, not SIG_IGN: ignoring would be inherited by the program.
void RequestStop(int)
{
    stopRequested = 1;
}

bool WriteDemoAccount(const QString &path, quint16 port)
{
    QLineEdit login(DovecotServer::user()), password(DovecotServer::password());
    QLineEdit host(QStringLiteral("127.0.0.1")), portBox(QString::number(port));
    return WriteAccountFile(path, {&login, &password, &host, &portBox}) == AccountWriteResult::Written;
}

// The program and its help document, copied into folder.
bool CopyProgram(const QString &program, const QString &folder)
{
    const QDir from = QFileInfo(program).absoluteDir();
    return QFile::copy(program, folder + QStringLiteral("/tallybox"))
           && QFile::copy(from.filePath(QStringLiteral("tallybox.hlp")), folder + QStringLiteral("/tallybox.hlp"));
}

int Fail(const QString &message)
{
    std::fprintf(stderr, "tallybox_demo: %s\n", qPrintable(message));
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
        return Fail(QStringLiteral("usage: tallybox_demo PATH_TO_TALLYBOX"));
    const QString program = QString::fromLocal8Bit(argv[1]);
    // The account boxes need an application; this process shows nothing.
    int fakeArgc = 3;
    char platformOption[] = "-platform", offscreen[] = "offscreen";
    char *fakeArgv[] = {argv[0], platformOption, offscreen, nullptr};
    QApplication application(fakeArgc, fakeArgv);

    DovecotServer server(QStringLiteral(TALLYBOX_DOVECOT_TEMPLATES), DovecotServer::Tls::Off,
                         QStringLiteral(TALLYBOX_DEMO_MAIL));
    if (!server.start())
        return Fail(server.errorString());
    QTemporaryDir folder;
    if (!folder.isValid() || !CopyProgram(program, folder.path())
        || !WriteDemoAccount(folder.filePath(QStringLiteral("account.cfg")), server.port()))
        return Fail(QStringLiteral("cannot prepare the demo folder ") + folder.path());
    std::printf("Demo: %lld messages on 127.0.0.1:%u; press \"Controlla\".\n",
                static_cast<long long>(server.messages().size()), unsigned(server.port()));
    std::fflush(stdout);

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGHUP, RequestStop);
    QProcess tallybox;
    tallybox.setProcessChannelMode(QProcess::ForwardedChannels);
    tallybox.start(folder.filePath(QStringLiteral("tallybox")), {});
    if (!tallybox.waitForStarted())
        return Fail(tallybox.errorString());
    // Ctrl+C reaches the program too; a stop sent to this process alone is passed on.
    while (!tallybox.waitForFinished(200)) {
        if (stopRequested)
            tallybox.terminate();
    }
    return 0;
}
