#pragma once

#include "session/pop3dialogue.h"

#include <QDateTime>
#include <QObject>

class FMain;
class SessionEngine;

// Fetches the top of one message with TOP and extracts its header fields;
// a double click on the list previews a message.
class MessageFetch : public QObject {
    Q_OBJECT
public:
    enum Mode : qint16 { HeadersOnly = 1, Preview = 2 };

    MessageFetch(FMain &window, SessionEngine &engine);

    // False when the fetch was given up (no connection, no answer, connection closed);
    // the error has then been reported and the session reset.
    // Index is the message's position in the LIST reply, counted from 1.
    bool GetMessage(int Index, Mode mode);

    // GetMessage in its three steps, for a caller that keeps several TOP
    // commands in flight. RequestTop gives no handle when no connection is
    // open (the user has been told); AwaitTop is as GetMessage.
    CommandHandle RequestTop(int Index, Mode mode);
    bool AwaitTop(const CommandHandle &top);
    // Moves the reply into Ricezione and fills the header fields (and, for a preview, the text box).
    void TakeHeaders(Pop3Command &top, Mode mode);

    void lvMessaggi_DblClick();

    // The Date of the latest message fetched; invalid when it had none.
    const QDateTime &LastDate() const { return m_lastDate; }

private:
    FMain &m_window;
    SessionEngine &m_engine;
    QDateTime m_lastDate;
};
