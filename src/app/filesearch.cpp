/*
 * Matches file names against patterns the way a file search does. NormalFilesMatching lists a
 * folder's files through QDir and keeps the names that match an anchored expression built by
 * FilePatternExpression from WildcardsToRegex. NormalFileExists splits a path into a folder and a
 * name pattern and asks whether anything matches. Case follows FileNameCase.
 */
#include "app/filesearch.h"

#include <QDir>
#include <QRegularExpression>

namespace {
const QString AnyExtension = QStringLiteral(".*");

// Only '*' and '?' are wildcards: brackets and the like in a name stay literal.
QString WildcardsToRegex(const QString &pattern)
{
    QString regex;
    QString literal;
    for (const QChar c : pattern) {
        if (c != u'*' && c != u'?') {
            literal += c;
            continue;
        }
        // For "a[1]*.txt", the literal part "a[1]" is escaped, then ".*" is added, then "\.txt" is
        // escaped at the end.
        regex += QRegularExpression::escape(literal);
        literal.clear();
        regex += c == u'*' ? QStringLiteral(".*") : QStringLiteral(".");
    }
    return regex + QRegularExpression::escape(literal);
}

// As in a file search, a trailing ".*" also lets a name without an extension match.
QRegularExpression FilePatternExpression(const QString &pattern)
{
    QString regex;
    // "*.*" becomes "(?:.*)(?:\..*)?", which matches "README" as well as "a.cfg".
    if (pattern.endsWith(AnyExtension))
        regex = QStringLiteral("(?:%1)(?:\\..*)?").arg(WildcardsToRegex(pattern.chopped(AnyExtension.size())));
    else
        regex = WildcardsToRegex(pattern);
    // This lets a wildcard also match a newline inside a name.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (FileNameCase == Qt::CaseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // Anchored at both ends, so "*.cfg" does not match "x.cfg.bak".
    return QRegularExpression(QRegularExpression::anchoredPattern(regex), options);
}
}

bool HasWildcards(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?');
}

QStringList NormalFilesMatching(const QString &folder, const QString &pattern, HiddenFiles hidden)
{
    // Without QDir::System the listing holds normal files only.
    QDir::Filters filters = QDir::Files;
    if (hidden == HiddenFiles::Include)
        filters |= QDir::Hidden;
    const QStringList names = QDir(folder).entryList(filters, QDir::Name | QDir::IgnoreCase);
    const QRegularExpression expression = FilePatternExpression(pattern);
    QStringList matching;
    for (const QString &name : names) {
        if (expression.match(name).hasMatch())
            matching << name;
    }
    return matching;
}

bool NormalFileExists(const QString &path, HiddenFiles hidden)
{
    const QString portable = QDir::fromNativeSeparators(path);
    const qsizetype separator = portable.lastIndexOf(u'/');
    // For "conf/a*.cfg", the folder is "conf/" and the name is "a*.cfg". A path without a
    // separator searches the current folder. A path ending in a separator gives an empty name, and
    // so false.
    const QString folder = separator < 0 ? QStringLiteral(".") : portable.left(separator + 1);
    const QString name = portable.mid(separator + 1);
    return !name.isEmpty() && !NormalFilesMatching(folder, name, hidden).isEmpty();
}
