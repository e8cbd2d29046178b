#pragma once

#include <QList>
#include <QObject>

class FMain;
class WindowSession;

// "&Cancella" deletes the selected messages on the server; "&Esci" ends the
// session with QUIT. The deletions take effect only with a positive reply to
// QUIT (RFC 1939); when the session ends otherwise, the marks go.
class Deletion : public QObject {
    Q_OBJECT
public:
    Deletion(FMain &window, WindowSession &session);

    void Cancella_Click();
    void Quit_Click();
    // The window is closing. True when it may close now; false when QUIT has
    // gone out first, for deletions still pending: the window closes once
    // the session has ended (at most the TimeOut interval).
    bool MayCloseNow();

private:
    void Deleted(int number);
    void ClearList();
    // Rows marked as deleted show their size again, entries their LIST line.
    void Unmark();
    void RunOver();
    void CloseWhenDone();

    FMain &m_window;
    WindowSession &m_session;
    QList<int> m_pending;
    bool m_closeWhenEnded = false;
};
