/*
 * Lists a folder's normal files whose names match a wildcard pattern, and tells whether a path
 * names such a file. Each pattern becomes an anchored regular expression: '*' and '?' become regex
 * wildcards, the rest is escaped, and names compare with the platform's case rule.
 */
#include "chooser/filesearch.h"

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
        // For "a[1]*.txt" the pieces are escape("a[1]"), ".*" and escape(".txt"), so the brackets
        // match only themselves.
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
    if (pattern.endsWith(AnyExtension))
        regex = QStringLiteral("(?:%1)(?:\\..*)?").arg(WildcardsToRegex(pattern.chopped(AnyExtension.size())));
    else
        regex = WildcardsToRegex(pattern);
    const auto options = FileNameCase == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                             : QRegularExpression::NoPatternOption;
    // Anchored, so the whole name has to match, not just part of it.
    return QRegularExpression(QRegularExpression::anchoredPattern(regex), options);
}
}

QStringList NormalFilesMatching(const QString &folder, const QString &pattern)
{
    // Without QDir::Hidden and QDir::System the listing holds normal files only.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QRegularExpression expression = FilePatternExpression(pattern);
    QStringList matching;
    for (const QString &name : names) {
        if (expression.match(name).hasMatch())
            matching << name;
    }
    return matching;
}

bool NormalFileExists(const QString &path)
{
    const QString portable = QDir::fromNativeSeparators(path);
    const qsizetype separator = portable.lastIndexOf(u'/');
    // "C:\x\a.tlbx" splits into folder "C:/x/" and name "a.tlbx"; a path with no separator is
    // looked up in ".".
    const QString folder = separator < 0 ? QStringLiteral(".") : portable.left(separator + 1);
    const QString name = portable.mid(separator + 1);
    // A path ending in a separator has an empty name and gives false.
    return !name.isEmpty() && !NormalFilesMatching(folder, name).isEmpty();
}
