#pragma once

#include <QString>

// The main window's caption at start-up and whenever no session is open.
inline const QString ProgramCaption = QStringLiteral("Tallybox 2.0");

// While a session is open: "Tallybox 2.0 - 190 messaggi, 1,2 MB", the size in
// the user's locale.
QString SessionCaption(qsizetype messages, qint64 bytes);
