#include "checkscripts.h"

QStringList CheckedMailbox(int count)
{
    QStringList script{"S: +OK pronto",  "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK",
                       "C: PASS segreto", "S: +OK", "C: LIST", "S: +OK"};
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("S: %1 %2").arg(number).arg(number * 1000);
    script << QStringLiteral("S: .");
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("C: TOP %1 0").arg(number) << QStringLiteral("S: +OK")
               << QStringLiteral("S: Subject: messaggio %1").arg(number) << QStringLiteral("S:")
               << QStringLiteral("S: .");
    return script;
}
