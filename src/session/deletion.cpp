#include "session/deletion.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "session/sessionengine.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {
const QString DeletedMark = QStringLiteral("*ELIMINATO*");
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
            m_window.ListaMessaggi->item(number - 1)->setText(DeletedMark);
            deleted->setText(0, DeletedMark);
        }
    }

    m_window.LedTimer->start();
    list->setEnabled(true);
}

bool Deletion::Delete(int messageNumber)
{
    const CommandHandle dele = m_engine.SendCommand(QStringLiteral("DELE %1\r\n").arg(messageNumber));
    const WaitOutcome outcome = m_engine.WaitReply(dele);
    if (outcome != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(outcome);
        return false;
    }
    // Judged on its own reply alone, whatever else the server sent with it.
    if (!dele->positive()) {
        m_engine.Fail(QStringLiteral("Errore di ricezione..."));
        return false;
    }
    return true;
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

void Deletion::ClearList()
{
    m_window.lvMessaggi->setEnabled(false);
    m_window.lvMessaggi->clear();
    m_window.RicezionePrincipale->clear();
}
