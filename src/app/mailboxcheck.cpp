#include "app/mailboxcheck.h"

#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "app/checkprogress.h"
#include "app/fmain.h"
#include "app/imagelist.h"
#include "app/messagefetch.h"
#include "app/messagelistview.h"
#include "app/messagerow.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/texthelpers.h"
#include "app/windowcaption.h"
#include "app/windowsession.h"
#include "watch/seenmessages.h"
#include "session/headerfields.h"
#include "session/sizetext.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

MailboxCheck::MailboxCheck(FMain &window, WindowSession &session, MessageFetch &fetch)
    : QObject(&window)
    , m_window(window)
    , m_session(session)
    , m_fetch(fetch)
{
    Pop3Connection &connection = session.connection();
    connect(&connection, &Pop3Connection::listed, this, &MailboxCheck::Listed);
    connect(&connection, &Pop3Connection::idsListed, this, &MailboxCheck::IdsListed);
    connect(&connection, &Pop3Connection::topFetched, this, [this](int number, const QString &reply) {
        if (Running())
            TopFetched(number, reply);
    });
    connect(&connection, &Pop3Connection::inStep, this, [this] {
        if (!Running())
            return;
        m_inStep = true;
        DoneOnceComplete();
    });
    connect(&session, &WindowSession::failed, this, &MailboxCheck::Failed);
    // Esci, or the end of the session, ends the check where it stands.
    connect(&connection, &Pop3Connection::closed, this, [this] {
        m_fetching = false;
        m_progress.reset();
    });
}

MailboxCheck::~MailboxCheck() = default;

bool MailboxCheck::Running() const
{
    return m_session.operation() == WindowSession::Operation::Checking;
}

void MailboxCheck::Look_Click()
{
    m_window.Look->hide();
    m_window.Quit->show();

    m_window.lvMessaggi->clear();
    m_window.ListaMessaggi->clear();
    m_window.Bottoni->setEnabled(false);
    m_window.Ricezione->clear();
    for (LedShape *light : m_window.Led)
        LightOff(light);

    m_listed = false;
    m_idsKnown = false;
    m_fetching = false;
    m_inStep = false;
    m_arrived.clear();
    m_ids.clear();
    m_rows = 0;
    m_progress.reset();
    m_session.Begin(WindowSession::Operation::Checking);
    FAccount &active = *m_window.accountDialog();
    m_session.Open(active.boxes(), active.activeSettings());
    Pop3Connection &connection = m_session.connection();
    // Queued now, so that they go out with the login where the server pipelines.
    connection.list();
    // Rows the user has not been shown before are marked; the ids need UIDL.
    connection.listIds(true);
}

void MailboxCheck::Listed(const QStringList &lines, qint64 totalBytes)
{
    if (!Running())
        return;
    // Each entry as it always was: without its line end and the blanks around it.
    QStringList entries;
    entries.reserve(lines.size());
    for (QString line : lines)
        entries << StripLineEnd(line);
    m_window.ListaMessaggi->addItems(entries);
    m_window.setWindowTitle(SessionCaption(lines.size(), totalBytes));
    m_listed = true;
    FetchRows();
}

void MailboxCheck::IdsListed(const std::optional<QStringList> &ids)
{
    if (!Running())
        return;
    m_ids = ids.value_or(QStringList());
    m_idsKnown = true;
    FetchRows();
}

void MailboxCheck::FetchRows()
{
    if (!m_listed || !m_idsKnown)
        return;
    const int count = m_window.ListaMessaggi->count();
    m_unseen = QList<bool>(count, false);
    const MailSocket &socket = m_session.connection().socket();
    SeenMessages seen(Module().AppPath, socket.peerHost(), socket.peerPort(),
                      m_window.accountDialog()->boxes().Login->text());
    seen.Load();
    const QList<bool> notShown = seen.NotShown(m_ids);
    for (qsizetype position = 0; position < notShown.size() && position < count; ++position)
        m_unseen[position] = notShown.at(position);
    m_window.Bottoni->setEnabled(true);
    if (count == 0)
        return Done();
    m_fetching = true;
    m_progress = std::make_unique<CheckProgress>(m_window, count);
    QList<int> numbers;
    numbers.reserve(count);
    for (int number = 1; number <= count; ++number)
        numbers << number;
    m_session.connection().fetchTops(numbers, 0);
    m_session.connection().confirmInStep();
}

void MailboxCheck::TopFetched(int number, const QString &reply)
{
    // Shown once the lines already received are read: a line that breaks
    // the session right behind a reply outranks it.
    if (m_arrived.isEmpty())
        QTimer::singleShot(0, this, &MailboxCheck::ShowArrived);
    m_arrived.append({number, reply});
}

void MailboxCheck::ShowArrived()
{
    const QList<std::pair<int, QString>> arrived = std::exchange(m_arrived, {});
    // An Esci handled meanwhile has emptied the list: no row may follow it.
    if (!m_fetching || !Running())
        return;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(arrived.size());
    const QString decimalPoint = QLocale().decimalPoint();
    HeaderFields fields;
    for (const auto &[number, reply] : arrived) {
        fields = ExtractHeaderFields(reply);
        rows << NewRow(fields, m_window.ListaMessaggi->item(number - 1)->text(), m_unseen.value(number - 1),
                       decimalPoint);
    }
    // The storage ends up holding the last message, as if every row had passed through it.
    m_fetch.TakeHeaders(arrived.last().second, fields, MessageFetch::HeadersOnly);
    // Inserted together: the list's model announces one insertion, not one per row.
    m_window.lvMessaggi->addTopLevelItems(rows);
    m_rows += int(arrived.size());
    if (m_progress)
        m_progress->Show(m_rows);
    DoneOnceComplete();
}

// Every row is in, and the dialogue is known to have given each its own reply.
void MailboxCheck::DoneOnceComplete()
{
    if (m_fetching && m_inStep && m_rows == m_window.ListaMessaggi->count())
        Done();
}

void MailboxCheck::Done()
{
    m_fetching = false;
    m_progress.reset();
    // Rows that came in quick succession may trail in the view for a moment; the finished list shows whole.
    m_window.lvMessaggi->doItemsLayout();
    LightOn(m_window.Led.at(5));
    LightOn(m_window.Led.at(3));
    m_window.lvMessaggi->setEnabled(true);
    ShowNewMail(*m_window.lvMessaggi);
    m_session.Finish();
    const MailSocket &socket = m_session.connection().socket();
    SeenMessages seen(Module().AppPath, socket.peerHost(), socket.peerPort(),
                      m_window.accountDialog()->boxes().Login->text());
    seen.Load();
    // Without ids the watch can tell new mail only by the count of what was shown.
    if (m_ids.isEmpty())
        seen.RecordMessageCount(m_window.ListaMessaggi->count());
    else
        seen.RecordShown(m_ids);
    seen.Save();
}

void MailboxCheck::Failed(const Pop3Failure &failure)
{
    m_arrived.clear();
    m_progress.reset();
    m_fetching = false;
    if (!failure.misplacedHeadersPossible)
        return;
    // POP3 replies carry no message number: after a reply out of step no row
    // can be trusted, however long ago the check ended.
    m_window.lvMessaggi->clear();
    m_window.ListaMessaggi->clear();
}

QTreeWidgetItem *MailboxCheck::NewRow(const HeaderFields &fields, const QString &listLine, bool unseen,
                                      const QString &decimalPoint) const
{
    const double size = ListedSize(listLine);
    auto *row = new MessageRow({SizeText(float(size), decimalPoint), fields.From, fields.To, fields.Subject},
                               m_window.iList->ListImages.value(fields.Attachment ? 0 : 2), fields.Date,
                               BytesToCount(size));
    row->setUnseen(unseen);
    row->setAttachment(fields.Attachment);
    return row;
}
