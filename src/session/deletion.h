#pragma once

#include <QObject>
#include <QTimer>

class FMain;
class SessionEngine;

// "&Cancella" deletes the selected messages on the server, one DELE at a time;
// "&Esci" ends the session with QUIT.
class Deletion : public QObject {
    Q_OBJECT
public:
    Deletion(FMain &window, SessionEngine &engine);

    void Cancella_Click();
    void Quit_Click();

private:
    // False when the run has to end: the error has been reported and the session reset.
    bool Delete(int messageNumber);
    void ClearList();

    FMain &m_window;
    SessionEngine &m_engine;
    QTimer m_quitGuard;
};
