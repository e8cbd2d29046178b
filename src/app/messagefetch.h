#pragma once

#include "session/headerfields.h"

#include <QObject>
#include <QString>

class FMain;
class WindowSession;

// The top of one message: its header fields into the hidden storage and, for
// a preview (a double click on the list), its first lines into the text box.
class MessageFetch : public QObject {
    Q_OBJECT
public:
    enum Mode : qint16 { HeadersOnly = 1, Preview = 2 };

    MessageFetch(FMain &window, WindowSession &session);

    // Moves the reply into Ricezione and fills the header fields (and, for a preview, the text box).
    void TakeHeaders(const QString &reply, Mode mode) { TakeHeaders(reply, ExtractHeaderFields(reply), mode); }
    // The same with the fields already read from the reply.
    void TakeHeaders(const QString &reply, const HeaderFields &fields, Mode mode);

    void lvMessaggi_DblClick();

private:
    void ClearFields();

    FMain &m_window;
    WindowSession &m_session;
};
