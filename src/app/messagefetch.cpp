#include "app/messagefetch.h"

#include "app/fmain.h"
#include "app/storagebox.h"
#include "app/windowsession.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

namespace {
constexpr int PreviewLines = 100;
}

MessageFetch::MessageFetch(FMain &window, WindowSession &session)
    : QObject(&window)
    , m_window(window)
    , m_session(session)
{
    connect(&session.connection(), &Pop3Connection::topFetched, this, [this](int, const QString &reply) {
        if (m_session.operation() != WindowSession::Operation::Previewing)
            return;
        m_session.Finish();
        TakeHeaders(reply, Preview);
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

void MessageFetch::TakeHeaders(const QString &reply, const HeaderFields &fields, Mode mode)
{
    StorageBox *response = m_window.Ricezione;
    response->clear();
    QString text = reply;
    response->swapText(text);
    if (mode == Preview)
        m_window.RicezionePrincipale->setPlainText(response->text());
    m_window.FromField->setText(fields.From);
    m_window.ToField->setText(fields.To);
    m_window.SubjectField->setText(fields.Subject);
    m_window.chkAttach->setChecked(fields.Attachment);
}

void MessageFetch::lvMessaggi_DblClick()
{
    QTreeWidget *list = m_window.lvMessaggi;
    // One operation at a time: its replies are its own.
    if (m_session.Busy() || list->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *row = list->currentItem();
    if (!row || !row->isSelected())
        return;
    ClearFields();
    if (!m_session.RequireConnection())
        return;
    m_session.Begin(WindowSession::Operation::Previewing);
    m_session.connection().fetchTops({list->indexOfTopLevelItem(row) + 1}, PreviewLines);
}
