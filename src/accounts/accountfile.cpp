#include "accounts/accountfile.h"

#include "accounts/accountfilereader.h"
#include "app/messageboxes.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>

namespace {
constexpr int MaxCode = 255;
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

bool IsLineEndCode(int code)
{
    return code == '\r' || code == '\n';
}

// Login, host and port go to the file unchanged, so they must be Latin-1
// and must not break the line structure.
bool TextFitsFormat(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > MaxCode || IsLineEndCode(c.unicode()))
            return false;
    }
    return true;
}
}

QString ScramblePassword(const QString &password)
{
    QString scrambled;
    scrambled.reserve(password.size());
    for (qsizetype i = 0; i < password.size(); ++i)
        scrambled.append(QChar(char16_t(password.at(i).unicode() + i + 1)));
    return scrambled;
}

std::optional<QString> UnscramblePassword(const QString &scrambled)
{
    QString password;
    password.reserve(scrambled.size());
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const qsizetype code = scrambled.at(i).unicode() - (i + 1);
        if (code < 0)
            return std::nullopt;
        password.append(QChar(char16_t(code)));
    }
    return password;
}

bool PasswordFitsFormat(const QString &password)
{
    for (qsizetype i = 0; i < password.size(); ++i) {
        const qsizetype code = password.at(i).unicode() + i + 1;
        if (code > MaxCode || IsLineEndCode(int(code)))
            return false;
    }
    return true;
}

bool ReadAccountFile(const QString &path, const AccountBoxes &boxes)
{
    // Opening a pipe would wait for a writer; devices never end.
    QFile file(path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    AccountFileReader reader(file);

    const std::optional<QString> login = reader.readLine();
    if (!login)
        return false;
    boxes.Login->setText(*login);

    const std::optional<QString> scrambled = reader.readLine();
    if (!scrambled)
        return false;
    const std::optional<QString> password = UnscramblePassword(*scrambled);
    if (!password)
        return false;
    boxes.Password->setText(*password);

    const std::optional<QString> host = reader.readField();
    if (!host)
        return false;
    boxes.MailHost->setText(*host);

    const std::optional<QString> port = reader.readField();
    if (!port)
        return false;
    boxes.HostPort->setText(*port);
    return true;
}

AccountWriteResult WriteAccountFile(const QString &path, const AccountBoxes &boxes)
{
    const QString password = boxes.Password->text();
    if (!PasswordFitsFormat(password))
        return AccountWriteResult::PasswordNotStorable;
    const QString lines[] = {boxes.Login->text(), ScramblePassword(password),
                             boxes.MailHost->text(), boxes.HostPort->text()};
    QByteArray content;
    for (const QString &line : lines) {
        if (!TextFitsFormat(line))
            return AccountWriteResult::TextNotStorable;
        content += line.toLatin1() + LineEnd;
    }

    // The old file stays in place until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return AccountWriteResult::WriteFailed;
    // The password is only scrambled, not encrypted: keep it from other users.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return AccountWriteResult::WriteFailed;
    // A short write or a failed flush must be caught here: commit() goes
    // ahead after either of them.
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return AccountWriteResult::WriteFailed;
    }
    return file.commit() ? AccountWriteResult::Written : AccountWriteResult::WriteFailed;
}

bool SaveAccountFile(QWidget *parent, const QString &path, const AccountBoxes &boxes)
{
    switch (WriteAccountFile(path, boxes)) {
    case AccountWriteResult::Written:
        return true;
    case AccountWriteResult::PasswordNotStorable:
        ShowError(parent, QStringLiteral("Errore, la password contiene caratteri non ammessi..."));
        return false;
    case AccountWriteResult::TextNotStorable:
        ShowError(parent, QStringLiteral("Errore, l'account contiene caratteri non ammessi..."));
        return false;
    case AccountWriteResult::WriteFailed:
        ShowError(parent, QStringLiteral("Errore di scrittura dell'account..."));
        return false;
    }
    return false;
}
