/*
 * Builds scripts for ScriptedPop3Server as lists of lines, server lines marked S: and client lines
 * C:, so a test can state a whole POP3 session in one call. Sizes and ids in each mailbox follow
 * from the message numbers.
 */
#include "checkscripts.h"

QStringList CheckedMailbox(int count)
{
    QStringList script{"S: +OK pronto",  "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK",
                       "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK"};
    // For count 2 the listing reads "S: 1 1000", "S: 2 2000", then the closing dot.
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("S: %1 %2").arg(number).arg(number * 1000);
    script << QStringLiteral("S: .");
    // Each TOP n 0 is answered with its Subject header, the blank line that ends the headers, and
    // the closing dot.
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("C: TOP %1 0").arg(number) << QStringLiteral("S: +OK")
               << QStringLiteral("S: Subject: messaggio %1").arg(number) << QStringLiteral("S:")
               << QStringLiteral("S: .");
    return script;
}

QStringList NumberedIds(int count)
{
    QStringList ids;
    for (int number = 1; number <= count; ++number)
        ids << QStringLiteral("id%1").arg(number);
    return ids;
}

QStringList CheckWithIds(const QStringList &ids, const QString &login)
{
    QStringList script{"S: +OK pronto", "C: CAPA", "S: +OK", "S: UIDL", "S: .", "C: USER " + login, "S: +OK",
                       "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK"};
    for (qsizetype number = 1; number <= ids.size(); ++number)
        script << QStringLiteral("S: %1 100").arg(number);
    script << "S: ." << "C: UIDL" << "S: +OK";
    // Each UIDL line pairs a message number with the id at number - 1, e.g. "S: 1 id1" with
    // NumberedIds.
    for (qsizetype number = 1; number <= ids.size(); ++number)
        script << QStringLiteral("S: %1 %2").arg(number).arg(ids.at(number - 1));
    script << "S: .";
    for (qsizetype number = 1; number <= ids.size(); ++number)
        script << QStringLiteral("C: TOP %1 0").arg(number) << "S: +OK" << "S:" << "S: .";
    return script;
}

QStringList Trickled(const QByteArray &bytes, int ms)
{
    QStringList script;
    // Each byte becomes its two hex digits after \x, followed by a pause: "\r\n" gives "R: \x0d",
    // "P: ms", "R: \x0a", "P: ms".
    for (const char byte : bytes)
        script << QStringLiteral("R: \\x") + QString::fromLatin1(QByteArray(1, byte).toHex())
               << QStringLiteral("P: %1").arg(ms);
    return script;
}
