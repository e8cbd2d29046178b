/*
 * Fetches the top of the selected message over the window's POP3 session and puts it in the main
 * window. Fetch needs an idle session, a chosen row and a connection. It then records the view and
 * the size LIST gave, begins a Previewing operation, and asks for one TOP of the row's message:
 * 100 lines for a preview, 0 for all headers. The topFetched handler acts only while Previewing.
 * It finishes the operation and routes the reply: a refusal is stored and reported, a preview goes
 * through TakeHeaders, and all headers go to the preview box. TakeHeaders moves the reply into
 * Ricezione and copies From, To, Subject and the attachment flag into the window's fields.
 */
#include "app/messagefetch.h"

#include "app/fmain.h"
#include "app/messagerow.h"
#include "app/previewbox.h"
#include "app/storagebox.h"
#include "app/windowsession.h"
#include "message/readablemessage.h"
#include "message/readingtext.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

namespace {
constexpr int PreviewLines = 100;
} // namespace

QTreeWidgetItem *ChosenRow(const FMain &window)
{
    QTreeWidgetItem *row = window.lvMessaggi->currentItem();
    // A current item that is not selected does not count, so the commands act on no row at all.
    return row && row->isSelected() ? row : nullptr;
}

qint64 ListedBytes(const QTreeWidgetItem &row)
{
    const auto *message = dynamic_cast<const MessageRow *>(&row);
    // Rows that are not a MessageRow have no listed size and give 0.
    return message ? message->size() : 0;
}

MessageFetch::MessageFetch(FMain &window, WindowSession &session, PreviewBox &preview)
    : QObject(&window)
    , m_window(window)
    , m_session(session)
    , m_preview(preview)
{
    connect(&session.connection(), &Pop3Connection::topFetched, this,
            [this](int, const QString &reply, bool truncated) {
                // The connection's TOP replies also reach the mailbox check; only a reply during a
                // preview operation is handled here.
                if (m_session.operation() != WindowSession::Operation::Previewing)
                    return;
                // The operation is finished before the reply is handled, so the session is idle
                // again whichever branch follows.
                m_session.Finish();
                // Nothing to read: the server says why (a message deleted meanwhile, say).
                if (!reply.startsWith(u'+')) {
                    TakeHeaders(reply, HeadersOnly);
                    return m_session.TellRefusal(reply);
                }
                if (m_view == View::Preview)
                    return TakeHeaders(reply, Preview, truncated);
                TakeHeaders(reply, HeadersOnly);
                // The reply is read with 0 as the line count, matching the TOP n 0 this view sent.
                const FetchedMessage headers = MessageOfReply(reply, truncated, {0, m_listedBytes});
                m_preview.Show(HeaderFieldsText(headers), SourceText(headers));
            });
}

void MessageFetch::ClearFields()
{
    for (StorageBox *field : {m_window.FromField, m_window.ToField, m_window.SubjectField})
        field->setText(QString());
    m_window.Ricezione->clear();
    m_window.chkAttach->setChecked(false);
    // Clearing an empty document still rebuilds it.
    if (!m_window.RicezionePrincipale->document()->isEmpty())
        m_window.RicezionePrincipale->clear();
}

void MessageFetch::TakeHeaders(const QString &reply, const HeaderFields &fields, Mode mode, bool truncated)
{
    StorageBox *response = m_window.Ricezione;
    response->clear();
    QString text = reply;
    // swapText is given a local copy of the reply, never the caller's string.
    response->swapText(text);
    if (mode == Preview) {
        // This reads back the text just stored in Ricezione, with the same 100-line limit the TOP
        // asked for.
        const FetchedMessage message = MessageOfReply(response->text(), truncated, {PreviewLines, m_listedBytes});
        m_preview.Show(ReadingText(ReadMessage(message)), SourceText(message));
    }
    m_window.FromField->setText(fields.From);
    m_window.ToField->setText(fields.To);
    m_window.SubjectField->setText(fields.Subject);
    m_window.chkAttach->setChecked(fields.Attachment);
}

void MessageFetch::lvMessaggi_DblClick()
{
    Fetch(View::Preview);
}

void MessageFetch::ShowAllHeaders()
{
    Fetch(View::AllHeaders);
}

void MessageFetch::Fetch(View view)
{
    // One operation at a time: its replies are its own.
    if (m_session.Busy() || m_window.lvMessaggi->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *row = ChosenRow(m_window);
    if (!row)
        return;
    ClearFields();
    // The fields are cleared before the connection is checked, so they are empty even when no
    // connection can be had.
    if (!m_session.RequireConnection())
        return;
    m_view = view;
    // Kept for the reply handler, since the row could change before the reply comes.
    m_listedBytes = ListedBytes(*row);
    m_session.Begin(WindowSession::Operation::Previewing);
    // TOP counts messages from 1 and the rows follow LIST order, so the row at index 0 asks for
    // message 1.
    m_session.connection().fetchTops({m_window.lvMessaggi->indexOfTopLevelItem(row) + 1},
                                     view == View::Preview ? PreviewLines : 0);
}
