#include "watch/autostartentry.h"

#include "accounts/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// A freedesktop.org desktop entry's Exec key: an argument holding a reserved
// character is quoted, and within the quotes ", `, $ and \ take a backslash;
// a literal % is doubled, lest it read as a field code.
QString ExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted;
    const bool quote = std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    for (const QChar c : argument) {
        if (quote && QStringLiteral("\"`$\\").contains(c))
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    return quote ? u'"' + quoted + u'"' : quoted;
}

// A desktop entry's reader undoes \\, \n, \t and \r in every value before it
// undoes the Exec quoting, so they are escaped after the quoting.
QString StringValue(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

bool MakeFolder(const QString &folder)
{
    // XDG Base Directory: a folder the program creates there is the owner's only.
    return QFileInfo(folder).isDir()
           || (QDir().mkpath(QFileInfo(folder).absolutePath())
               && QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}
} // namespace

bool StartedAtLogin(const QStringList &arguments)
{
    return arguments.mid(1).contains(AutostartArgument);
}

QString AutostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/tallybox.desktop");
}

QByteArray AutostartEntry(const QString &program)
{
    const auto uncarried = [](QChar c) {
        return c.category() == QChar::Other_Control && !QStringLiteral("\n\t\r").contains(c);
    };
    if (std::any_of(program.begin(), program.end(), uncarried))
        return {};
    const QString exec = StringValue(ExecArgument(program) + u' ' + AutostartArgument);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tallybox\n"
                          "Comment=Controlla le caselle di posta dall'accesso al desktop\n"
                          "Exec=%1\n"
                          "Icon=tallybox\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec)
        .toUtf8();
}

bool AutostartEntryExists(const QString &path)
{
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}

bool WriteAutostartEntry(const QString &path, const QString &program)
{
    const QByteArray entry = AutostartEntry(program);
    return !entry.isEmpty() && MakeFolder(QFileInfo(path).absolutePath()) && ReplacePrivateFile(path, entry);
}

bool RemoveAutostartEntry(const QString &path)
{
    // A link goes itself; what it points to stays.
    const QFileInfo info(path);
    return (!info.exists() && !info.isSymLink()) || QFile::remove(path);
}
