/*
 * Copies the account file's first record byte for byte, up to where AccountFileReader finds its
 * end. It then appends newly built settings lines and writes the whole through ReplacePrivateFile.
 */
#include "accounts/accountsettingsfile.h"

#include "accounts/accountfilereader.h"
#include "accounts/privatefile.h"

#include <QFile>

bool ReplaceAccountSettings(const QString &path, const AccountSettings &settings)
{
    // The lines are built before the file is opened, so settings that cannot be written stop the
    // call with the file untouched.
    const std::optional<QByteArray> lines = AccountSettingsLines(settings);
    if (!lines)
        return false;
    QFile file(path);
    if (!OpenPrivateFile(file))
        return false;
    if (!AccountFileReader(file).skipRecord())
        return false;
    const qint64 recordEnd = file.pos();
    file.seek(0);
    QByteArray content = file.read(recordEnd);
    file.close();
    // A record that ends the file may lack its last line end.
    if (!content.endsWith('\n') && !content.endsWith('\r'))
        content += QByteArrayLiteral("\r\n");
    return ReplacePrivateFile(path, content + *lines);
}
