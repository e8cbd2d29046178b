/*
 * Turns an account's four text boxes into the bytes of an account file and back. Writing composes
 * the four lines and refuses them unless an AccountFileReader over those same bytes returns each
 * value unchanged; it then appends the settings lines, and only after that is the file replaced.
 * Reading hands each value straight to its box, unscrambling the second. ComposeAccountFile serves
 * both the write and the check that writes nothing, so both refuse the same records, and
 * TellWhenNotWritten turns each refusal into its error box.
 */
#include "accounts/accountfile.h"

#include "app/texthelpers.h"

#include "accounts/accountfilereader.h"
#include "accounts/privatefile.h"
#include "app/messageboxes.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QStringList>

namespace {
// The highest Latin-1 code: a shifted password character above it could not be written as one
// byte.
constexpr int MaxCode = 255;
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
constexpr int ScrambledPasswordIndex = 1; // in file order

bool IsLineEndCode(int code)
{
    return code == '\r' || code == '\n';
}

// Whether the file's bytes read back as exactly these values (the password
// scrambled). A character outside Latin-1, a line end, a comma in the host
// or port or a double quote opening them would not.
bool ReadsBackAs(const QByteArray &content, const QStringList &values)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    // Reads the bytes with the same reader ReadAccountFile uses, so the check refuses exactly what
    // a later read would change; the first value that differs stops the read with false.
    return AccountFileReader(buffer).readRecord(
        [&values](int index, const QString &value) { return value == values.at(index); });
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
        // After scrambling, the character at index i has a code of at least i + 1; a character of
        // code 1 at index 1 gives -1, so the line did not come from ScramblePassword.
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
        // The test is on the shifted code. A tab (9) at index 0 becomes 10, which is LF and would
        // break the line; code 254 at index 1 becomes 256, beyond one byte.
        if (code > MaxCode || IsLineEndCode(int(code)))
            return false;
    }
    return true;
}

bool ReadAccountFile(const QString &path, const AccountBoxes &boxes, AccountSettings *settings)
{
    QFile file(path);
    if (!OpenPrivateFile(file))
        return false;
    QLineEdit *const boxesInFileOrder[] = {boxes.Login, boxes.Password, boxes.MailHost, boxes.HostPort};
    const bool read = AccountFileReader(file).readRecord([&boxesInFileOrder](int index, const QString &value) {
        // Only the second value is unscrambled; one that cannot be unscrambled stops the read
        // before its box is touched.
        const std::optional<QString> text = index == ScrambledPasswordIndex ? UnscramblePassword(value) : value;
        if (!text)
            return false;
        boxesInFileOrder[index]->setText(*text);
        return true;
    });
    // The reader has left the file just after the fourth value, where the settings lines start;
    // they are read only when the record was whole.
    if (read && settings)
        *settings = ReadAccountSettings(file);
    return read;
}

namespace {
// The file's bytes, once the record is known to read back as it stands.
AccountWriteResult ComposeAccountFile(const AccountBoxes &boxes, const AccountSettings &settings, QByteArray &content)
{
    // A password kept in the keyring or asked for each time leaves its line empty, since
    // ScramblePassword of an empty string is empty.
    const QString password = settings.secretPlace == SecretPlace::File ? boxes.Password->text() : QString();
    // Checked apart from the other values so the error box can name the password.
    if (!PasswordFitsFormat(password))
        return AccountWriteResult::PasswordNotStorable;
    // Blanks around a host or port mean nothing (the connection drops them)
    // and the file could not keep them: they are left out.
    const QStringList values = {boxes.Login->text(), ScramblePassword(password), TrimBlanks(boxes.MailHost->text()),
                                TrimBlanks(boxes.HostPort->text())};
    for (const QString &value : values)
        content += value.toLatin1() + LineEnd;
    const std::optional<QByteArray> settingsLines = AccountSettingsLines(settings);
    // toLatin1 cannot keep a character outside Latin-1, and a comma, an opening quote or a line
    // end would split or cut a value on reading, so the composed bytes are read back and compared.
    // Settings lines that would not read back also refuse the write.
    if (!ReadsBackAs(content, values) || !settingsLines)
        return AccountWriteResult::TextNotStorable;
    content += *settingsLines;
    return AccountWriteResult::Written;
}

bool TellWhenNotWritten(QWidget *parent, AccountWriteResult result)
{
    switch (result) {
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
    // Reached only for a value outside the enum's four cases.
    return false;
}
} // namespace

std::optional<AccountSettings> ReadAccountFileSettings(const QString &path)
{
    QFile file(path);
    // skipRecord leaves the file just past the record's fourth value, where the settings lines
    // begin.
    if (!OpenPrivateFile(file) || !AccountFileReader(file).skipRecord())
        return std::nullopt;
    return ReadAccountSettings(file);
}

AccountWriteResult WriteAccountFile(const QString &path, const AccountBoxes &boxes, const AccountSettings &settings)
{
    QByteArray content;
    const AccountWriteResult composed = ComposeAccountFile(boxes, settings, content);
    if (composed != AccountWriteResult::Written)
        return composed;
    // Nothing reaches the disk unless the whole file was composed.
    return ReplacePrivateFile(path, content) ? AccountWriteResult::Written : AccountWriteResult::WriteFailed;
}

bool AccountFileStorable(QWidget *parent, const AccountBoxes &boxes, const AccountSettings &settings)
{
    QByteArray content;
    // The composed bytes go into a buffer that is then dropped.
    return TellWhenNotWritten(parent, ComposeAccountFile(boxes, settings, content));
}

bool SaveAccountFile(QWidget *parent, const QString &path, const AccountBoxes &boxes,
                     const AccountSettings &settings)
{
    return TellWhenNotWritten(parent, WriteAccountFile(path, boxes, settings));
}
