#pragma once

#include "app/fmain.h"
#include "modalscript.h"

#include <QStringList>
#include <QTemporaryDir>

// The real main window, started in a temporary program folder whose default
// account points at a POP3 server on this machine.
class SessionFixture {
public:
    explicit SessionFixture(quint16 port, const QString &login = QStringLiteral("utente"),
                            const QString &password = QStringLiteral("segreto"));

    // Clicks "&Controlla"; the check runs to its end before the click returns.
    void check();
    // Double-clicks the row (0-based) of the message list.
    void doubleClickRow(int row);
    // The four columns of a row of the message list.
    QStringList row(int index) const;
    // Which of the six lights are lit, as a text like "111101".
    QString lights() const;

    QTemporaryDir folder;
    FMain window;
    ModalScript modals;
};
