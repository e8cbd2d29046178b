#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

// One field of a header section, unfolded (RFC 5322 2.2.3: only the line
// breaks go); the value as written, without the blanks around it.
struct MimeField {
    QString name;
    QString value;
};

// A header section and where the body after it starts.
struct MimeHeader {
    QList<MimeField> fields;
    // Offset of the body in the entity's text; its size when there is no body.
    qsizetype bodyStart = 0;

    // The value of the first field of this name (any capitalisation); null when there is none.
    QString value(QStringView name) const;
};

// Reads the header lines of an entity's text (CR LF or LF line ends) up to
// the first empty line or line of blanks. A line that is neither a field
// nor a continuation is passed over.
MimeHeader ReadMimeHeader(QStringView entity);

// A structured field such as Content-Type or Content-Disposition: its value
// before the first ";" in lower case, comments left out, and its parameters
// by lower-case name. RFC 2231 continuations ("name*0", "name*1*") are put
// together and their charset'language'%XX values decoded; RFC 2047 encoded
// words in a plain value, which many programs write in file names, are
// decoded too.
struct StructuredValue {
    QString token;
    QMap<QString, QString> parameters;
};
StructuredValue ReadStructuredValue(const QString &value);

// A header value as the message list shows it: raw UTF-8 and encoded words
// decoded, controls replaced, blanks around it trimmed.
QString ShownHeaderValue(const QString &value);
