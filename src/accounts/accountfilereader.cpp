/*
 * Parses the account record from any QIODevice one byte at a time, taking each byte as its Latin-1
 * character. peek looks one byte ahead without consuming it, so the end of the file can be told
 * apart from an empty value. skipLineEnd folds a CR LF pair into one line end. readRecord chooses
 * the kind of read for each value, and skipRecord reuses it with a taker that accepts everything.
 */
#include "accounts/accountfilereader.h"

#include <QIODevice>

namespace {
// QLineEdit's own limit: a longer value could not reach its box intact.
constexpr qsizetype MaxValueLength = 32767;

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

QString TrimTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    text.truncate(end);
    return text;
}
}

AccountFileReader::AccountFileReader(QIODevice &file) : file(file) {}

bool AccountFileReader::readRecord(const std::function<bool(int index, const QString &value)> &take)
{
    constexpr int LineCount = 2;
    constexpr int ValueCount = 4;
    for (int index = 0; index < ValueCount; ++index) {
        // The login and the scrambled password are read as whole lines because they may hold
        // commas, quotes and leading spaces; host and port are read as fields.
        const std::optional<QString> value = index < LineCount ? readLine() : readField();
        if (!value || !take(index, *value))
            return false;
    }
    return true;
}

bool AccountFileReader::skipRecord()
{
    return readRecord([](int, const QString &) { return true; });
}

std::optional<char> AccountFileReader::peek()
{
    char c;
    if (file.peek(&c, 1) != 1)
        return std::nullopt;
    return c;
}

void AccountFileReader::skipLineEnd(char first)
{
    if (first == '\r' && peek() == '\n')
        file.skip(1);
}

void AccountFileReader::skipPastDelimiter()
{
    char c;
    while (file.getChar(&c)) {
        if (c == ',')
            return;
        if (IsLineEnd(c)) {
            skipLineEnd(c);
            return;
        }
    }
}

std::optional<QString> AccountFileReader::readLine()
{
    // At the end of the file there is no line, while a bare CR LF gives an empty one.
    if (!peek())
        return std::nullopt;
    QString line;
    char c;
    while (file.getChar(&c)) {
        if (IsLineEnd(c)) {
            skipLineEnd(c);
            break;
        }
        // A line of exactly 32767 characters still reads; one more character before its end makes
        // the read fail.
        if (line.size() == MaxValueLength)
            return std::nullopt;
        line.append(QChar(uchar(c)));
    }
    return line;
}

std::optional<QString> AccountFileReader::readField()
{
    // Leading spaces are skipped before the quote test, so a field of spaces and then a quote
    // still counts as quoted.
    while (peek() == ' ')
        file.skip(1);
    const std::optional<char> first = peek();
    if (!first)
        return std::nullopt;

    const bool quoted = *first == '"';
    if (quoted)
        file.skip(1);
    QString field;
    char c;
    while (file.getChar(&c)) {
        if (quoted && c == '"') {
            // Example: "ab"cd,x reads as ab; cd and the comma are dropped, which leaves x for the
            // next read.
            skipPastDelimiter();
            return field;
        }
        if (!quoted && c == ',')
            break;
        if (IsLineEnd(c)) {
            skipLineEnd(c);
            break;
        }
        if (field.size() == MaxValueLength)
            return std::nullopt;
        field.append(QChar(uchar(c)));
    }
    // A quoted field keeps its spaces, including one whose line ended before a closing quote.
    return quoted ? field : TrimTrailingBlanks(field);
}
