// `make demo`: Tallybox against a private Dovecot on loopback that serves the
// sample mailbox of demo/mail. The program runs from a temporary folder of
// its own, so the demo account is written there and the user's own accounts
// are never read or touched; the server and the folders go when the program
// ends, also after Ctrl+C. Each Enter typed in the terminal delivers a new
// message, for the automatic check and its notifications to find.
#include "accounts/accountfile.h"

#include "dovecotserver.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <unistd.h>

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

// The number-th message delivered while the demo runs, dated now.
QByteArray NewMessage(int number)
{
    const QByteArray subject = QStringLiteral("Nuovo messaggio di prova n. %1 \U0001F4EC").arg(number).toUtf8();
    return "From: Giulia Bianchi <giulia.bianchi@demo.example>\r\n"
           "To: Marco Rossi <marco.rossi@demo.example>\r\n"
           "Subject: =?utf-8?b?" + subject.toBase64() + "?=\r\n"
           "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n"
           "Message-ID: <new-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "-"
           + QByteArray::number(number) + "@demo.tallybox.example>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n"
           "Ciao Marco,\r\n"
           "questo messaggio è appena arrivato nella casella della demo.\r\n"
           "\r\n"
           "Giulia\r\n";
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
    std::printf("Demo: %lld messages on 127.0.0.1:%u; press \"Controlla\".\n"
                "Press Enter here to deliver a new message (for \"Controllo automatico\" to find).\n",
                static_cast<long long>(server.messages().size()), unsigned(server.port()));
    std::fflush(stdout);

    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGHUP, RequestStop);
    QProcess tallybox;
    tallybox.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&tallybox, &QProcess::finished, &application, &QCoreApplication::quit);
    tallybox.start(folder.filePath(QStringLiteral("tallybox")), {});
    if (!tallybox.waitForStarted())
        return Fail(tallybox.errorString());

    int delivered = 0;
    QSocketNotifier typed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&typed, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // No terminal (a script's /dev/null, say): nothing more to read.
        if (count <= 0) {
            typed.setEnabled(false);
            return;
        }
        for (const char character : QByteArrayView(buffer, count)) {
            if (character != '\n')
                continue;
            ++delivered;
            if (server.deliver(NewMessage(delivered), QStringLiteral("new-%1").arg(delivered)))
                std::printf("Delivered new message %d.\n", delivered);
            else
                std::fprintf(stderr, "tallybox_demo: could not deliver message %d\n", delivered);
            std::fflush(stdout);
        }
    });
    // Ctrl+C reaches the program too; a stop sent to this process alone is passed on.
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [&] {
        if (stopRequested)
            tallybox.terminate();
    });
    stopCheck.start(200);
    if (tallybox.state() != QProcess::NotRunning)
        application.exec();
    return 0;
}
