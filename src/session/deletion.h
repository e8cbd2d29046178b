#pragma once

#include <QObject>
#include <QTimer>

class FMain;
class SessionEngine;

// "&Cancella" deletes the selected messages on the server, one DELE at a time;
// "&Esci" ends the session with QUIT. The deletions take effect only with a
// positive reply to QUIT; when the session ends otherwise, the marks go.
class Deletion : public QObject {
    Q_OBJECT
public:
    Deletion(FMain &window, SessionEngine &engine);

    void Cancella_Click();
    void Quit_Click();
    // The window is closing: with deletions pending, the server hears QUIT
    // first and its reply is awaited (at most the TimeOut interval).
    void QuitBeforeClosing();

private:
    // False when the run has to end: the error has been reported and the session reset.
    bool Delete(int messageNumber);
    void ClearList();
    // Rows marked as deleted show their size again, entries their LIST line.
    void Unmark();

    FMain &m_window;
    SessionEngine &m_engine;
    QTimer m_quitGuard;
};
