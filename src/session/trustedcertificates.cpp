#include "session/trustedcertificates.h"

#include "accounts/privatefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace {

// Far beyond any real list; a larger file is not ours to load.
const qint64 MaxFileBytes = 1024 * 1024;
const QByteArray LineEnd = "\r\n";

// International names in their ASCII form, so that every key is Latin-1.
QString ServerKey(const QString &host, quint16 port)
{
    const QByteArray ace = QUrl::toAce(host);
    const QString name = ace.isEmpty() ? host : QString::fromLatin1(ace);
    return name.toLower() + u':' + QString::number(port);
}

// The key and the fingerprint of a line; empty ones when the line is not of that form.
std::pair<QString, QString> SplitLine(const QString &line)
{
    const QString text = line.trimmed();
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank < 0)
        return {};
    return {text.left(blank).trimmed().toLower(), text.mid(blank + 1)};
}

// The file's lines; none when it does not exist, nullopt when it cannot be read.
std::optional<QStringList> ReadLines(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link does not exist either, but it is no missing file.
    if (!info.exists() && !info.isSymLink())
        return QStringList();
    QFile file(path);
    if (info.size() > MaxFileBytes || !OpenPrivateFile(file))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileBytes)
        return std::nullopt;
    QStringList lines;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty())
            lines << QString::fromLatin1(text);
    }
    return lines;
}

} // namespace

QString Fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

TrustedCertificates::TrustedCertificates(const QString &path)
    : m_path(path)
{
}

QString TrustedCertificates::Remembered(const QString &host, quint16 port) const
{
    const QString key = ServerKey(host, port);
    const std::optional<QStringList> lines = ReadLines(m_path);
    if (!lines)
        return QString();
    for (const QString &line : *lines) {
        const auto [lineKey, fingerprint] = SplitLine(line);
        if (lineKey == key)
            return fingerprint;
    }
    return QString();
}

bool TrustedCertificates::Remember(const QString &host, quint16 port, const QString &fingerprint) const
{
    std::optional<QStringList> lines = ReadLines(m_path);
    if (!lines)
        return false;
    const QString key = ServerKey(host, port);
    const QString entry = key + u' ' + fingerprint;
    bool replaced = false;
    for (QString &line : *lines) {
        if (SplitLine(line).first != key)
            continue;
        // One line per server: a duplicate left by hand goes.
        line = replaced ? QString() : entry;
        replaced = true;
    }
    if (!replaced)
        lines->append(entry);

    QByteArray bytes;
    for (const QString &line : std::as_const(*lines)) {
        if (!line.isEmpty())
            bytes += line.toLatin1() + LineEnd;
    }
    return ReplacePrivateFile(m_path, bytes);
}
