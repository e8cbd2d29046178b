#include "session/deletion.h"

#include "app/fmain.h"
#include "app/messagerow.h"
#include "app/modulestate.h"
#include "session/sessionengine.h"
#include "session/sizetext.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {
// Where a marked entry keeps its LIST line, for the case where the deletion does not take effect.
constexpr int ListedLineRole = Qt::UserRole;
} // namespace

Deletion::Deletion(FMain &window, SessionEngine &engine)
    : QObject(&window)
    , m_window(window)
    , m_engine(engine)
{
    m_quitGuard.setSingleShot(true);
    // A server that keeps the connection open after QUIT would leave the window in its session state.
    connect(&m_quitGuard, &QTimer::timeout, this, [this] {
        if (m_engine.QuitPending())
            m_engine.ResetSession();
    });
    connect(&m_engine, &SessionEngine::deletionsLost, this, &Deletion::Unmark);
}

void Deletion::Cancella_Click()
{
    // A second run inside the wait of another would share LastReply with it.
    if (m_engine.Busy())
        return;
    QTreeWidget *list = m_window.lvMessaggi;
    list->setEnabled(false);
    m_window.LedTimer->start();

    const int rows = list->topLevelItemCount();
    for (int number = 1; number <= rows; ++number) {
        QTreeWidgetItem *row = list->topLevelItem(number - 1);
        QListWidgetItem *entry = m_window.ListaMessaggi->item(number - 1);
        if (!row || !entry || !row->isSelected() || entry->text() == DeletedMark)
            continue;
        if (!m_engine.RequireConnection())
            break;
        if (!Delete(number))
            return;
        // QUIT may have emptied the list during the wait.
        if (QTreeWidgetItem *deleted = list->topLevelItem(number - 1)) {
            QListWidgetItem *marked = m_window.ListaMessaggi->item(number - 1);
            marked->setData(ListedLineRole, marked->text());
            marked->setText(DeletedMark);
            deleted->setText(0, DeletedMark);
        }
    }

    m_window.LedTimer->start();
    list->setEnabled(true);
}

bool Deletion::Delete(int messageNumber)
{
    const CommandHandle dele = m_engine.SendCommand(QStringLiteral("DELE %1\r\n").arg(messageNumber));
    // Counted as the reply is read: a close right behind it must know of it.
    dele->onComplete = [this](const Pop3Command &reply) {
        if (reply.positive())
            m_engine.NoteDeletionAcknowledged();
    };
    const WaitOutcome outcome = m_engine.WaitReply(dele);
    if (outcome != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(outcome);
        return false;
    }
    // Judged on its own reply alone, whatever else the server sent with it.
    if (!dele->positive()) {
        m_engine.Fail(QStringLiteral("Errore di ricezione..."), ServerReplyDetail(dele->status));
        return false;
    }
    // The session ended right behind the reply: the deletion never applies, and the user has been told.
    return Module().Connected;
}

void Deletion::Quit_Click()
{
    if (Module().Connected) {
        m_engine.SendQuit();
        m_quitGuard.start(m_window.TimeOut->interval());
    } else {
        // Nothing to say QUIT to: a connection still being opened is simply dropped.
        m_engine.NoteQuitSent();
        m_engine.ResetSession();
    }
    ClearList();
}

void Deletion::QuitBeforeClosing()
{
    if (!Module().Connected || !m_engine.DeletionsPending())
        return;
    if (!m_engine.QuitSent())
        m_engine.SendQuit();
    m_engine.AwaitQuit();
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
