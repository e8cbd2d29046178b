#pragma once

#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// Reads an account file's Latin-1 bytes by whole line or by delimited field.
// A line ends at CR LF, a lone CR or a lone LF. Both reads give nullopt at the
// end of the file and for a value longer than a text box can hold.
class AccountFileReader {
public:
    explicit AccountFileReader(QIODevice &file);

    // The record's four values in file order (login, scrambled password,
    // host, port): the first two as whole lines, the others as fields. Each
    // goes to take the moment it is read; false as soon as one is missing or
    // take refuses it.
    bool readRecord(const std::function<bool(int index, const QString &value)> &take);
    // The record read past, its values dropped: to reach the lines after it.
    bool skipRecord();

    // Everything up to the line end, which is consumed.
    std::optional<QString> readLine();

    // Leading spaces skipped; ends at a comma or the line end, which is
    // consumed. A field that opens with a double quote runs to the next one
    // (or the line end) and anything between the closing quote and the
    // delimiter is dropped. An unquoted field loses its trailing spaces.
    std::optional<QString> readField();

private:
    std::optional<char> peek();
    void skipLineEnd(char first);
    void skipPastDelimiter();

    QIODevice &file;
};
