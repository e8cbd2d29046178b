#pragma once

#include "app/fmain.h"
#include "modalscript.h"

#include <QStringList>
#include <QTemporaryDir>

// Waits, at most ms, until no operation of the window runs and no box of one is still to come.
bool WaitUntilIdle(const FMain &window, int ms = 15000);

// The real main window, started in a temporary program folder whose default
// account points at a POP3 server on this machine.
class SessionFixture {
public:
    explicit SessionFixture(quint16 port, const QString &login = QStringLiteral("utente"),
                            const QString &password = QStringLiteral("segreto"));

    // Clicks "&Controlla" and waits for the check to end, its boxes answered.
    void check();
    bool waitUntilIdle(int ms = 15000) { return WaitUntilIdle(window, ms); }
    // Clicks "&Cancella" and waits for the deletions to be answered.
    void deleteSelected();
    // Double-clicks the row (0-based) of the message list and, unless told not to, waits for the preview.
    void doubleClickRow(int row, bool waitForPreview = true);
    // The four columns of a row of the message list.
    QStringList row(int index) const;
    // Which of the six lights are lit, as a text like "111101".
    QString lights() const;

    QTemporaryDir folder;
    FMain window;
    ModalScript modals;
};
