/*
 * Sets up and runs a throwaway Dovecot POP3 server inside a temporary folder. start prepares that
 * folder once: maildirs seeded from the fixture mail, the passwd and users files, ownership, and a
 * configuration template built from fixture parts. Then, for each attempt, it picks free loopback
 * ports, writes the final configuration, launches dovecot in its own process group and probes the
 * ports until they accept connections. stop ends the whole process group. remainingMessages and
 * deliver work on the maildir, with delivery times that keep new mail after the seeded messages.
 */
#include "dovecotserver.h"

#include "filebytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

const QString ConfigurationName = QStringLiteral("dovecot.conf");
const QString LogName = QStringLiteral("dovecot.log");
const QString OutputName = QStringLiteral("dovecot.out");
const QString TlsConfigurationName = QStringLiteral("tls.conf.in");
const QString OAuthConfigurationName = QStringLiteral("oauth2.conf.in");
const QString OAuthCheckTemplateName = QStringLiteral("oauth2.conf.ext.in");
// The template holds the placeholder @INTROSPECTION_URL@; the filled copy is written into the
// server's folder under this name.
const QString OAuthCheckName = QStringLiteral("oauth2.conf.ext");
const QString CertificateSource = QStringLiteral(TALLYBOX_TEST_DATA "/tls/localhost");
const QString CertificateFolder = QStringLiteral("tls");
// The test's user, and any user that no other home is given for, shares home/.
QString HomePath(const QString &user)
{
    // Relative to the server's folder: user() maps to "home", any other name x to "others/x".
    return user == DovecotServer::user() ? QStringLiteral("home") : QStringLiteral("others/") + user;
}

QString MaildirPath(const QString &user)
{
    return HomePath(user) + QStringLiteral("/Maildir");
}
// Only the folders that hold delivered mail; tmp holds mail still being written.
const QStringList MaildirMessageFolders = {QStringLiteral("new"), QStringLiteral("cur")};
// Maildir names start with a delivery time; the server numbers new mail in that order.
constexpr qint64 FirstDeliveryTime = 1700000000;
// How many port choices start tries before it gives up on clashes.
constexpr int StartAttempts = 3;
constexpr int ListeningWaitMs = 10000;
// How long SIGTERM is given before SIGKILL follows.
constexpr int StopGraceMs = 500;
constexpr int StopWaitMs = 5000;

// A passwd entry reduced to what is needed: names for the configuration placeholders, ids for
// chown.
struct Account {
    QString name;
    QString group;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Empty when there is no entry or when its primary group cannot be found.
std::optional<Account> AccountOf(const passwd *entry)
{
    if (!entry)
        return std::nullopt;
    const group *primary = getgrgid(entry->pw_gid);
    if (!primary)
        return std::nullopt;
    return Account{QString::fromLocal8Bit(entry->pw_name), QString::fromLocal8Bit(primary->gr_name),
                   entry->pw_uid, entry->pw_gid};
}

// Who runs Dovecot's processes. Dovecot will not log in or read mail as root,
// so a root test run lends them to the users that the Debian package creates.
struct ProcessUsers {
    Account internal;
    Account login;
};

// Not root: the current user runs every process. As root: dovecot runs the internal and mail
// processes and dovenull the login ones; a missing user fills error and gives nothing.
std::optional<ProcessUsers> PickProcessUsers(QString &error)
{
    if (geteuid() != 0) {
        const std::optional<Account> self = AccountOf(getpwuid(geteuid()));
        if (!self) {
            error = QStringLiteral("the current user has no passwd entry");
            return std::nullopt;
        }
        return ProcessUsers{*self, *self};
    }
    const std::optional<Account> internal = AccountOf(getpwnam("dovecot"));
    const std::optional<Account> login = AccountOf(getpwnam("dovenull"));
    if (!internal || !login) {
        error = QStringLiteral("running as root needs the users dovecot and dovenull (package dovecot-core)");
        return std::nullopt;
    }
    return ProcessUsers{*internal, *login};
}

// Hands root and everything under it, hidden entries included, to owner. Every chown runs even
// after one fails, and the result is false if any of them failed. Nothing is done when owner is
// already the effective user, as in a run without root.
bool GiveTree(const QString &root, const Account &owner)
{
    if (owner.uid == geteuid())
        return true;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    bool ok = ::chown(QFile::encodeName(root).constData(), owner.uid, owner.gid) == 0;
    while (it.hasNext())
        ok = ::chown(QFile::encodeName(it.next()).constData(), owner.uid, owner.gid) == 0 && ok;
    return ok;
}

// Distinct ports, each free when asked for; empty when there are not enough.
QList<quint16> FreeLoopbackPorts(int count)
{
    // All held at once, so that the system hands out different ones.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    QList<quint16> ports;
    for (int i = 0; i < count; ++i) {
        probes.push_back(std::make_unique<QTcpServer>());
        // Port 0 lets the system choose; any failure gives the empty list.
        if (!probes.back()->listen(QHostAddress::LocalHost, 0))
            return {};
        ports << probes.back()->serverPort();
    }
    // The probes close on return, which frees the ports for Dovecot.
    return ports;
}

// The last lines lines of text with blank ones dropped, or all of it when shorter.
QString Tail(const QString &text, int lines)
{
    const QStringList all = text.split(u'\n', Qt::SkipEmptyParts);
    return all.mid(qMax(0, all.size() - lines)).join(u'\n');
}

} // namespace

// An empty mail folder means the fixture folder's mail/ subfolder.
DovecotServer::DovecotServer(const QString &fixtureFolder, Tls tls, const QString &mailFolder)
    : m_fixtureFolder(fixtureFolder)
    , m_tls(tls)
    , m_mailFolder(mailFolder.isEmpty() ? fixtureFolder + QStringLiteral("/mail") : mailFolder)
{
    // Sorted by name, which is the order the seeded maildir names keep, so message k on the server
    // is entry k - 1.
    m_messages = QDir(m_mailFolder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}

DovecotServer::~DovecotServer()
{
    stop();
}

QString DovecotServer::program()
{
    // Searched again in the sbin folders, which PATH may not include.
    QString found = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found;
}

QString DovecotServer::user()
{
    return QStringLiteral("tallybox");
}

QString DovecotServer::password()
{
    return QStringLiteral("prova-E2E-42");
}

QSslCertificate DovecotServer::certificate()
{
    // Only the public certificate; prepareCertificate copies the key into the server's folder.
    return QSslCertificate(ReadBytes(CertificateSource + QStringLiteral(".crt")));
}

bool DovecotServer::start()
{
    // Checks that start no process come first, so a failing start leaves nothing running.
    if (program().isEmpty()) {
        m_error = QStringLiteral("dovecot is not installed (package dovecot-pop3d; scripts/install-deps.sh installs it)");
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_folder.errorString();
        return false;
    }
    if (m_messages.isEmpty()) {
        m_error = QStringLiteral("no messages in ") + m_mailFolder;
        return false;
    }
    // The folder is prepared once; only the ports, the configuration file and the process are
    // redone for each attempt.
    if (!prepareFolder())
        return false;
    // The port is free when chosen but not reserved: another program may take
    // it before Dovecot binds it, and then a new one is tried.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        const QList<quint16> ports = FreeLoopbackPorts(m_tls == Tls::On ? 2 : 1);
        if (ports.isEmpty()) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        m_port = ports.first();
        // With TLS off only one port is asked for, and value gives 0, which fills the TLS
        // placeholder with 0 and is skipped by the listening check.
        m_tlsPort = ports.value(1);
        // A configuration or launch failure is not a port clash, so start ends without retrying.
        if (!writeConfiguration() || !launch())
            return false;
        if (waitUntilListening())
            return true;
        // stop ends the failed process group before the next attempt. m_error, filled by the
        // listening check with dovecot's output and log, tells whether a clash caused the failure.
        stop();
        if (!m_error.contains(QLatin1String("Address already in use")))
            return false;
    }
    return false;
}

bool DovecotServer::prepareFolder()
{
    QString error;
    const std::optional<ProcessUsers> users = PickProcessUsers(error);
    if (!users) {
        m_error = error;
        return false;
    }
    const QDir root(m_folder.path());
    // Dovecot's unprivileged processes must reach their files inside.
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    bool ok = root.mkpath(QStringLiteral("run")) && root.mkpath(QStringLiteral("state"));
    QByteArray passwd;
    QByteArray homes;
    // The test user comes first, then each added user, all with password(). Each user gets new,
    // cur and tmp, and a passwd line of the form name:{PLAIN}<password>::::::.
    for (const QString &name : QStringList{user()} + m_otherUsers) {
        for (const QString &folder : {QStringLiteral("new"), QStringLiteral("cur"), QStringLiteral("tmp")})
            ok = ok && root.mkpath(MaildirPath(name) + u'/' + folder);
        passwd += (name + QStringLiteral(":{PLAIN}") + password() + QStringLiteral("::::::\n")).toUtf8();
        // Only added users get a line in users, which holds the absolute home under others/.
        if (name != user())
            homes += (name + QStringLiteral(":::::") + root.filePath(HomePath(name)) + QStringLiteral("::\n")).toUtf8();
    }
    // others is made even when no user was added, because GiveTree below walks it.
    ok = ok && root.mkpath(QStringLiteral("others")) && WriteBytes(root.filePath(QStringLiteral("users")), homes);
    for (qsizetype i = 0; ok && i < m_messages.size(); ++i) {
        const QString &name = m_messages.at(i);
        // Names are delivery time, base name and "tallybox". With FirstDeliveryTime as T, the
        // third file 03-x.eml becomes "(T+2).03-x.tallybox", so the server keeps file-name order.
        const QString maildirName = QStringLiteral("%1.%2.tallybox")
                                        .arg(FirstDeliveryTime + i)
                                        .arg(QFileInfo(name).completeBaseName());
        // ok takes each copy's own result, and the loop stops at the first copy that fails.
        ok = QFile::copy(m_mailFolder + u'/' + name,
                         root.filePath(MaildirPath(user()) + QStringLiteral("/new/") + maildirName));
    }
    // The mail folders go to the internal user, the user the mail placeholders are filled with
    // below.
    ok = ok && GiveTree(root.filePath(QStringLiteral("home")), users->internal)
         && GiveTree(root.filePath(QStringLiteral("others")), users->internal);
    ok = ok && WriteBytes(root.filePath(QStringLiteral("passwd")), passwd);
    if (!ok) {
        m_error = QStringLiteral("could not prepare the server's folder ") + root.path();
        return false;
    }

    // The template stays in memory. Parts are appended and placeholders filled before any
    // configuration file is written.
    m_configuration = QString::fromUtf8(ReadBytes(m_fixtureFolder + QStringLiteral("/dovecot.conf.in")));
    if (m_configuration.isEmpty()) {
        m_error = QStringLiteral("cannot read ") + m_fixtureFolder + QStringLiteral("/dovecot.conf.in");
        return false;
    }
    // Later settings win, and a service named again gains the listener.
    if (m_tls == Tls::On && (!appendPart(TlsConfigurationName) || !prepareCertificate(root.filePath(CertificateFolder))))
        return false;
    // The OAuth2 part joins the configuration. Its token-check file is filled with the
    // introspection address and written into the server's folder.
    if (!m_introspectionUrl.isEmpty()) {
        if (!appendPart(OAuthConfigurationName))
            return false;
        QString tokenChecks = QString::fromUtf8(ReadBytes(m_fixtureFolder + u'/' + OAuthCheckTemplateName));
        tokenChecks.replace(QStringLiteral("@INTROSPECTION_URL@"), m_introspectionUrl.toString());
        if (!WriteBytes(root.filePath(OAuthCheckName), tokenChecks.toUtf8())) {
            m_error = QStringLiteral("could not write ") + OAuthCheckName;
            return false;
        }
    }
    // Filled after the parts are appended, so their placeholders are replaced too. @PORT@ and
    // @TLS_PORT@ are left for writeConfiguration, since the ports change with each attempt.
    m_configuration.replace(QStringLiteral("@ROOT@"), root.path())
        .replace(QStringLiteral("@INTERNAL_USER@"), users->internal.name)
        .replace(QStringLiteral("@INTERNAL_GROUP@"), users->internal.group)
        .replace(QStringLiteral("@LOGIN_USER@"), users->login.name)
        .replace(QStringLiteral("@MAIL_USER@"), users->internal.name)
        .replace(QStringLiteral("@MAIL_GROUP@"), users->internal.group);
    return true;
}

bool DovecotServer::appendPart(const QString &name)
{
    const QString part = QString::fromUtf8(ReadBytes(m_fixtureFolder + u'/' + name));
    if (part.isEmpty()) {
        m_error = QStringLiteral("cannot read ") + m_fixtureFolder + u'/' + name;
        return false;
    }
    // The newline first keeps the part's first line from joining the template's last one.
    m_configuration += u'\n' + part;
    return true;
}

// Dovecot reads the certificate and key while it reads its configuration, as
// the user who started it, before any process gives up its rights: the key
// may be for that user alone.
bool DovecotServer::prepareCertificate(const QString &folder)
{
    const QString certificateFile = folder + QStringLiteral("/localhost.crt");
    const QString keyFile = folder + QStringLiteral("/localhost.key");
    // The key is left readable and writable by its owner alone.
    const bool ok = QDir().mkpath(folder)
        && QFile::copy(CertificateSource + QStringLiteral(".crt"), certificateFile)
        && QFile::copy(CertificateSource + QStringLiteral(".key"), keyFile)
        && QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);
    if (!ok)
        m_error = QStringLiteral("could not copy the test certificate and key into ") + folder;
    return ok;
}

bool DovecotServer::writeConfiguration()
{
    // Works on a copy, so the template keeps its port placeholders for the next attempt.
    QString text = m_configuration;
    text.replace(QStringLiteral("@PORT@"), QString::number(m_port))
        .replace(QStringLiteral("@TLS_PORT@"), QString::number(m_tlsPort));
    if (!WriteBytes(QDir(m_folder.path()).filePath(ConfigurationName), text.toUtf8())) {
        m_error = QStringLiteral("could not write the configuration");
        return false;
    }
    return true;
}

bool DovecotServer::launch()
{
    m_process.setProgram(program());
    // -F keeps the master in the foreground, so the QProcess tracks the master itself; -c names
    // the configuration just written.
    m_process.setArguments(
        {QStringLiteral("-F"), QStringLiteral("-c"), QDir(m_folder.path()).filePath(ConfigurationName)});
    // A file, not a pipe: its children inherit the output, and a pipe would
    // hold the stop until the last of them had gone.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // This file is read back into the error when dovecot ends before listening.
    m_process.setStandardOutputFile(QDir(m_folder.path()).filePath(OutputName));
    m_process.setChildProcessModifier([] {
        // Its own process group, so that stopping reaches every process it
        // forks; and it goes when the test dies, even without a destructor.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("could not run ") + program() + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    return true;
}

bool DovecotServer::waitUntilListening()
{
    const QDeadlineTimer deadline(ListeningWaitMs);
    // Both ports share one deadline, so the whole wait stays within ListeningWaitMs; a zero TLS
    // port is skipped.
    for (const quint16 port : {m_port, m_tlsPort}) {
        if (port != 0 && !waitUntilListening(port, deadline))
            return false;
    }
    return true;
}

bool DovecotServer::waitUntilListening(quint16 port, const QDeadlineTimer &deadline)
{
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // qMax keeps the timeout positive once the deadline has passed, giving one last short
        // attempt.
        if (probe.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            probe.abort();
            return true;
        }
        // Refused: not listening yet. Give the server a moment, which also
        // tells whether it gave up.
        if (m_process.waitForFinished(20) || m_process.state() == QProcess::NotRunning) {
            // The error carries dovecot's own output and the end of its log; start searches it for
            // the address-in-use message.
            m_error = QStringLiteral("dovecot ended before listening on port %1:\n%2\n%3")
                          .arg(port)
                          .arg(QString::fromLocal8Bit(ReadBytes(QDir(m_folder.path()).filePath(OutputName))).trimmed(),
                               logTail());
            return false;
        }
        // Checked after the process check, so a dovecot that ended is reported as such even at the
        // deadline.
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("dovecot did not listen on port %1 within %2 ms:\n%3")
                          .arg(port)
                          .arg(ListeningWaitMs)
                          .arg(logTail());
            return false;
        }
    }
}

void DovecotServer::stop()
{
    // Returns at once when nothing runs, so the destructor can call it after a failed or finished
    // start.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // setsid in launch made the master the leader of a group whose id is its pid, so the negative
    // id signals every process in that group.
    const pid_t group = pid_t(m_process.processId());
    // All at once: the master alone would take its children down one by one.
    ::kill(-group, SIGTERM);
    // Now and then the master still waits seconds for a child that has gone;
    // a server thrown away needs no orderly end.
    if (!m_process.waitForFinished(StopGraceMs))
        ::kill(-group, SIGKILL);
    m_process.waitForFinished(StopWaitMs);
    // Whatever the master left behind.
    ::kill(-group, SIGKILL);
}

QStringList DovecotServer::remainingMessages() const
{
    QStringList present;
    const QDir maildir(QDir(m_folder.path()).filePath(MaildirPath(user())));
    for (const QString &folder : MaildirMessageFolders) {
        const QStringList files = QDir(maildir.filePath(folder)).entryList(QDir::Files);
        // Dovecot may add flags after the name in cur, but the second dot-separated part is still
        // the base name: "T.02-x.tallybox:2,S" gives "02-x.eml".
        for (const QString &file : files)
            present << file.section(u'.', 1, 1) + QStringLiteral(".eml");
    }
    QStringList remaining;
    // Walking m_messages keeps fixture order and leaves out delivered mail, which is not in that
    // list.
    for (const QString &name : m_messages) {
        if (present.contains(name))
            remaining << name;
    }
    return remaining;
}

bool DovecotServer::deliver(const QByteArray &message, const QString &name, const QString &toUser)
{
    QString error;
    const std::optional<ProcessUsers> users = PickProcessUsers(error);
    const QDir maildir(QDir(m_folder.path()).filePath(MaildirPath(toUser.isEmpty() ? user() : toUser)));
    // Written aside and moved in, as a delivery agent does: the server never sees half a message.
    const QString file = QStringLiteral("%1.%2.tallybox").arg(FirstDeliveryTime + m_messages.size() + ++m_delivered).arg(name);
    // The time follows every seeded name: with three seeded messages (T..T+2), the first delivery
    // gets T+4 and the next T+5.
    const QString aside = maildir.filePath(QStringLiteral("tmp/") + file);
    // Without the process users there is no owner to give the file, so delivery fails. The file is
    // handed over before the rename into new.
    return users && WriteBytes(aside, message) && GiveTree(aside, users->internal)
        && QFile::rename(aside, maildir.filePath(QStringLiteral("new/") + file));
}

QString DovecotServer::logTail() const
{
    // The last 20 non-empty log lines, for the error messages.
    return Tail(QString::fromLocal8Bit(ReadBytes(QDir(m_folder.path()).filePath(LogName))), 20);
}
