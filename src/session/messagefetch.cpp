#include "session/messagefetch.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/storagebox.h"
#include "session/headerfields.h"
#include "session/sessionengine.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

namespace {
// RFC 1939: a multi-line reply ends with a line holding a single dot.
const QString TerminatingLine = QStringLiteral(".\r\n");
} // namespace

MessageFetch::MessageFetch(FMain &window, SessionEngine &engine)
    : QObject(&window)
    , m_window(window)
    , m_engine(engine)
{
}

bool MessageFetch::GetMessage(int Index, Mode mode)
{
    if (!RequestTop(Index, mode) || !AwaitTop())
        return false;
    TakeHeaders(m_window.Ricezione->text(), mode);
    return true;
}

bool MessageFetch::RequestTop(int Index, Mode mode)
{
    ModuleState &state = Module();
    for (StorageBox *field : {m_window.FromField, m_window.ToField, m_window.SubjectField})
        field->setText(QString());
    m_window.Ricezione->clear();
    m_window.chkAttach->setChecked(false);

    if (!m_engine.RequireConnection())
        return false;

    state.ReceiveMode = Fetching;
    const QString commandLine = QStringLiteral("TOP ") + QString::number(Index)
        + (mode == HeadersOnly ? QStringLiteral(" 0\r\n") : QStringLiteral(" 100\r\n"));
    state.LastReply.clear();
    m_window.Ricezione->clear();
    // Clearing an empty document still rebuilds it; a check would pay that for every message.
    if (!m_window.RicezionePrincipale->document()->isEmpty())
        m_window.RicezionePrincipale->clear();
    m_engine.WriteCommand(commandLine);
    m_engine.ArmTimeOut();
    return true;
}

bool MessageFetch::AwaitTop()
{
    ModuleState &state = Module();
    StorageBox *response = m_window.Ricezione;
    // A refused TOP is a single status line: it ends the reply as the closing line does.
    const WaitOutcome outcome = m_engine.WaitUntil([&state, response] {
        return state.LastReply == TerminatingLine || response->text().startsWith(u'-');
    });
    if (outcome != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(outcome);
        return false;
    }
    m_engine.DisarmTimeOut();
    state.ReceiveMode = Idle;
    return true;
}

void MessageFetch::TakeHeaders(const QString &reply, Mode mode)
{
    if (mode == Preview)
        m_window.RicezionePrincipale->setPlainText(reply);

    const HeaderFields fields = ExtractHeaderFields(reply);
    m_window.FromField->setText(fields.From);
    m_window.ToField->setText(fields.To);
    m_window.SubjectField->setText(fields.Subject);
    m_window.chkAttach->setChecked(fields.Attachment);
}

void MessageFetch::lvMessaggi_DblClick()
{
    QTreeWidget *list = m_window.lvMessaggi;
    // A fetch started inside another wait would share the response buffer with it.
    if (m_engine.Busy() || list->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *row = list->currentItem();
    if (!row || !row->isSelected())
        return;
    GetMessage(list->indexOfTopLevelItem(row) + 1, Preview);
}
