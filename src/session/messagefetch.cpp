#include "session/messagefetch.h"

#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/storagebox.h"
#include "session/headerfields.h"
#include "session/pop3replies.h"
#include "session/sessionengine.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

MessageFetch::MessageFetch(FMain &window, SessionEngine &engine)
    : QObject(&window)
    , m_window(window)
    , m_engine(engine)
{
}

bool MessageFetch::GetMessage(int Index, Mode mode)
{
    const CommandHandle top = RequestTop(Index, mode);
    if (!top || !AwaitTop(top))
        return false;
    TakeHeaders(*top, mode);
    return true;
}

CommandHandle MessageFetch::RequestTop(int Index, Mode mode)
{
    for (StorageBox *field : {m_window.FromField, m_window.ToField, m_window.SubjectField})
        field->setText(QString());
    m_window.Ricezione->clear();
    m_window.chkAttach->setChecked(false);
    // Clearing an empty document still rebuilds it; a check would pay that for every message.
    if (!m_window.RicezionePrincipale->document()->isEmpty())
        m_window.RicezionePrincipale->clear();

    if (!m_engine.RequireConnection())
        return nullptr;

    Module().ReceiveMode = Fetching;
    const QString commandLine = QStringLiteral("TOP ") + QString::number(Index)
        + (mode == HeadersOnly ? QStringLiteral(" 0\r\n") : QStringLiteral(" 100\r\n"));
    Module().LastReply.clear();
    const CommandHandle top = m_engine.WriteCommand(commandLine, mode == HeadersOnly ? HeadersReply() : PreviewReply());
    m_engine.ArmTimeOut();
    return top;
}

bool MessageFetch::AwaitTop(const CommandHandle &top)
{
    // A refused TOP is its status line alone; the dialogue knows where either reply ends.
    const WaitOutcome outcome = m_engine.WaitUntil([&top] { return top->complete; });
    if (outcome != WaitOutcome::Done) {
        m_engine.EndAfterFailedWait(outcome);
        return false;
    }
    // With other TOP commands in flight the next reply is already on its way.
    if (m_engine.InFlight() == 0) {
        m_engine.DisarmTimeOut();
        Module().ReceiveMode = Idle;
    }
    return true;
}

void MessageFetch::TakeHeaders(Pop3Command &top, Mode mode)
{
    StorageBox *response = m_window.Ricezione;
    response->clear();
    response->swapText(top.text);
    if (mode == Preview)
        m_window.RicezionePrincipale->setPlainText(response->text());

    const HeaderFields fields = ExtractHeaderFields(response->text());
    m_window.FromField->setText(fields.From);
    m_window.ToField->setText(fields.To);
    m_window.SubjectField->setText(fields.Subject);
    m_window.chkAttach->setChecked(fields.Attachment);
    m_lastDate = fields.Date;
}

void MessageFetch::lvMessaggi_DblClick()
{
    QTreeWidget *list = m_window.lvMessaggi;
    // A fetch started inside another wait would take a reply meant for it.
    if (m_engine.Busy() || list->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *row = list->currentItem();
    if (!row || !row->isSelected())
        return;
    GetMessage(list->indexOfTopLevelItem(row) + 1, Preview);
}
