/*
 * Deletes the selected messages on the server and keeps the window's two lists in step with the
 * replies. Cancella_Click asks the connection to delete each selected message that is not yet
 * marked. Deleted marks each acknowledged message and, once none is pending, RunOver gives the
 * session back. On deletionsLost, Unmark restores the marks from the LIST lines saved under
 * ListedLineRole. MayCloseNow and CloseWhenDone hold a close back until the session has ended,
 * then close on the next turn of the event loop.
 */
#include "app/deletion.h"

#include "app/fmain.h"
#include "app/messagerow.h"
#include "app/windowsession.h"
#include "session/sizetext.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Where a marked entry keeps its LIST line, for the case where the deletion does not take effect.
constexpr int ListedLineRole = Qt::UserRole;
} // namespace

Deletion::Deletion(FMain &window, WindowSession &session)
    : QObject(&window)
    , m_window(window)
    , m_session(session)
{
    Pop3Connection &connection = session.connection();
    connect(&connection, &Pop3Connection::deleted, this, &Deletion::Deleted);
    connect(&session, &WindowSession::deletionsLost, this, &Deletion::Unmark);
    // A closed connection will acknowledge nothing more, so the pending numbers are dropped and a
    // close that was waiting for the session's end is tried.
    connect(&connection, &Pop3Connection::closed, this, [this] {
        m_pending.clear();
        CloseWhenDone();
    });
    connect(&session, &WindowSession::boxesShown, this, &Deletion::CloseWhenDone);
}

void Deletion::Cancella_Click()
{
    // One operation at a time: its replies are its own.
    if (m_session.Busy())
        return;
    QTreeWidget *list = m_window.lvMessaggi;
    QList<int> selected;
    // Message numbers start at 1, and message n sits at position n - 1 in both the tree and the
    // list. Selecting the first and third rows asks for 1 and 3. Entries already showing
    // DeletedMark are skipped, so a message is never asked for twice.
    for (int number = 1; number <= list->topLevelItemCount(); ++number) {
        QTreeWidgetItem *row = list->topLevelItem(number - 1);
        QListWidgetItem *entry = m_window.ListaMessaggi->item(number - 1);
        if (row && entry && row->isSelected() && entry->text() != DeletedMark)
            selected << number;
    }
    if (selected.isEmpty() || !m_session.RequireConnection())
        return;
    // The list stays disabled until every requested number is acknowledged, so the selection
    // cannot change under the pending numbers.
    list->setEnabled(false);
    m_window.LedTimer->start();
    // Recorded before any request goes out, so every acknowledgement that Deleted receives finds
    // its number here.
    m_pending = selected;
    m_session.Begin(WindowSession::Operation::Deleting);
    for (const int number : selected)
        m_session.connection().deleteMessage(number);
}

void Deletion::Deleted(int number)
{
    if (QTreeWidgetItem *row = m_window.lvMessaggi->topLevelItem(number - 1)) {
        QListWidgetItem *marked = m_window.ListaMessaggi->item(number - 1);
        // The entry's text is still the message's LIST line. It is kept so that Unmark can put it
        // back if the session ends without a positive reply to QUIT.
        marked->setData(ListedLineRole, marked->text());
        marked->setText(DeletedMark);
        row->setText(0, DeletedMark);
    }
    // The operation ends only when the last pending number has been acknowledged.
    m_pending.removeOne(number);
    if (m_pending.isEmpty())
        RunOver();
}

void Deletion::RunOver()
{
    m_window.LedTimer->start();
    m_window.lvMessaggi->setEnabled(true);
    m_session.Finish();
}

void Deletion::CloseWhenDone()
{
    // What the reply or the close had to say is read before the program ends.
    if (m_closeWhenEnded && !m_session.connection().isOpen() && !m_session.Busy())
        QTimer::singleShot(0, &m_window, &QWidget::close);
}

void Deletion::Quit_Click()
{
    m_session.Quit();
    ClearList();
}

bool Deletion::MayCloseNow()
{
    const bool deleting = m_session.operation() == WindowSession::Operation::Deleting;
    // The window may close at once on a second attempt, when nothing is connected, or when the
    // server holds no acknowledged deletions and none are under way. Otherwise QUIT goes out
    // unless it is already pending, and CloseWhenDone closes the window later.
    if (m_closeWhenEnded || !m_session.connection().isOpen()
        || (m_session.connection().deletionsPending() == 0 && !deleting))
        return true;
    m_closeWhenEnded = true;
    if (!m_session.QuitPending())
        m_session.Quit();
    return false;
}

void Deletion::Unmark()
{
    QListWidget *entries = m_window.ListaMessaggi;
    for (int position = 0; position < entries->count(); ++position) {
        QListWidgetItem *entry = entries->item(position);
        const QVariant listed = entry->data(ListedLineRole);
        if (entry->text() != DeletedMark || !listed.isValid())
            continue;
        entry->setText(listed.toString());
        entry->setData(ListedLineRole, QVariant());
        // The size column is rebuilt from the restored LIST line.
        if (QTreeWidgetItem *row = m_window.lvMessaggi->topLevelItem(position))
            row->setText(0, ListedSizeText(listed.toString()));
    }
}

void Deletion::ClearList()
{
    m_window.lvMessaggi->setEnabled(false);
    m_window.lvMessaggi->clear();
    m_window.RicezionePrincipale->clear();
}
