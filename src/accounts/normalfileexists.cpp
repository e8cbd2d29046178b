/*
 * Tests for a normal file at a path. A "*" or "?" in the last component turns it into an anchored
 * regular expression, which is matched against every file in that folder, hidden ones included.
 */
#include "accounts/normalfileexists.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QRegularExpression PatternOf(const QString &name)
{
    QString expression;
    for (const QChar c : name) {
        if (c == u'*')
            expression += QStringLiteral(".*");
        else if (c == u'?')
            expression += u'.';
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the whole name match, and DotMatchesEverything lets "*" and "?" match line
    // breaks too. For example, "a?.tlbx" becomes "a.\.tlbx".
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::DotMatchesEverythingOption);
}
}

bool HasWildcards(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?');
}

bool NormalFileExists(const QString &path)
{
    const QFileInfo target(path);
    const QString name = target.fileName();
    if (!HasWildcards(name))
        return target.isFile();

    const QRegularExpression pattern = PatternOf(name);
    const QFileInfoList files = target.dir().entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (pattern.match(file.fileName()).hasMatch())
            return true;
    }
    return false;
}
