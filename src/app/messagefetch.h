#pragma once

#include "session/headerfields.h"

#include <QObject>
#include <QString>

class FMain;
class PreviewBox;
class QTreeWidgetItem;
class WindowSession;

// The top of one message: its header fields into the hidden storage and, for
// a preview (a double click on the list, Invio, "Anteprima"), its reading
// view in the preview box; or every header of it ("Intestazioni complete").
class MessageFetch : public QObject {
    Q_OBJECT
public:
    enum Mode : qint16 { HeadersOnly = 1, Preview = 2 };

    MessageFetch(FMain &window, WindowSession &session, PreviewBox &preview);

    // Moves the reply into Ricezione and fills the header fields (and, for a
    // preview, the preview box; truncated: the reply was cut short).
    void TakeHeaders(const QString &reply, Mode mode, bool truncated = false)
    {
        TakeHeaders(reply, ExtractHeaderFields(reply), mode, truncated);
    }
    // The same with the fields already read from the reply.
    void TakeHeaders(const QString &reply, const HeaderFields &fields, Mode mode, bool truncated = false);

    void lvMessaggi_DblClick();
    // TOP n 0 of the selected row, every field of it shown.
    void ShowAllHeaders();

private:
    enum class View { Preview, AllHeaders };
    void Fetch(View view);
    void ClearFields();

    FMain &m_window;
    WindowSession &m_session;
    PreviewBox &m_preview;
    View m_view = View::Preview;
    // The size LIST gave the message being fetched.
    qint64 m_listedBytes = 0;
};

// The row the commands of the message list act on: the current one, when it is selected.
QTreeWidgetItem *ChosenRow(const FMain &window);
// The size LIST gave a row's message; 0 when unknown.
qint64 ListedBytes(const QTreeWidgetItem &row);
