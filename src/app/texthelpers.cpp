/*
 * Small string helpers in which blanks mean spaces only. The Take and Strip helpers write the
 * trimmed text, or what remains of it, back through their reference argument.
 */
#include "app/texthelpers.h"

#include <QDir>
#include <QLineEdit>

namespace {
const QChar Blank = u' ';
const QChar Separator = QDir::separator();
}

QString TrimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Example: "  a b  " gives "a b"; a tab at either end stops the trim.
    while (first < last && text.at(first) == Blank)
        ++first;
    while (last > first && text.at(last - 1) == Blank)
        --last;
    return text.mid(first, last - first);
}

QString TakeWord(QString &text)
{
    text = TrimBlanks(text);
    // Example: "  USER bob" is trimmed to "USER bob", giving the word "USER" and leaving "bob" in
    // text.
    const qsizetype blank = text.indexOf(Blank);
    if (blank < 0) {
        QString word = text;
        text.clear();
        return word;
    }
    QString word = text.left(blank);
    text = text.mid(blank + 1);
    return word;
}

QString TakeField(QString &text)
{
    text = TrimBlanks(text);
    // Example: " a , b, c" gives "a" and leaves "b, c"; with no comma, the whole trimmed text is
    // the field and text becomes empty.
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0) {
        QString field = text;
        text.clear();
        return field;
    }
    QString field = TrimBlanks(text.left(comma));
    text = TrimBlanks(text.mid(comma + 1));
    return field;
}

QString StripLineEnd(QString &text)
{
    text = TrimBlanks(text);
    // A lone LF left after trimming has no CR before it: drop just the LF.
    if (text.endsWith(u'\n'))
        return text.left(qMax<qsizetype>(0, text.size() - 2));
    return text;
}

QString FileNameOf(const QString &path)
{
    // Only QDir::separator() counts, which is '/' on Unix.
    const qsizetype separator = path.lastIndexOf(Separator);
    if (separator < 0)
        return path;
    return path.mid(separator + 1);
}

QString StripExtension(QString &text)
{
    text = TrimBlanks(text);
    // Only the last dot is cut: "a.tar.gz" gives "a.tar".
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return text;
    return text.left(dot);
}

QString EnsureBackslash(const QString &path)
{
    if (path.endsWith(Separator))
        return path;
    return path + Separator;
}

void SelectAllText(QLineEdit *box)
{
    box->setSelection(0, box->text().size());
}

double LeadingNumber(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == Blank)
        ++start;
    qsizetype end = start;
    if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
        ++end;
    bool seenDot = false;
    // One sign, digits and at most one dot are taken: " -12.5kB" gives -12.5, and "1.2.3" stops at
    // the second dot, giving 1.2.
    while (end < text.size() && ((text.at(end) >= u'0' && text.at(end) <= u'9') || (text.at(end) == u'.' && !seenDot))) {
        seenDot = seenDot || text.at(end) == u'.';
        ++end;
    }
    bool ok = false;
    const double value = text.mid(start, end - start).toDouble(&ok);
    return ok ? value : 0.0;
}
