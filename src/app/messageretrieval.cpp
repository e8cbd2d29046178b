/*
 * Fetches one whole message with RETR for the chosen row, then either shows it in the preview box
 * or writes it to a file. ShowWhole and SaveAs first go through RowToRetrieve, which refuses while
 * another operation runs or no session is open. Start then records the purpose, number and listed
 * size, marks the session busy and sends the command. Progress signals update the window title
 * only for large messages. Retrieved ends the operation and then tells a refusal, saves or shows.
 * The progress title is dropped whenever the session fails or the connection closes.
 */
#include "app/messageretrieval.h"

#include "accounts/privatefile.h"
#include "app/fmain.h"
#include "app/messagefetch.h"
#include "app/previewbox.h"
#include "app/windowsession.h"
#include "message/emlfilename.h"
#include "message/readablemessage.h"
#include "message/readingtext.h"
#include "session/pop3replies.h"
#include "session/sizetext.h"

#include <QDir>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTreeWidget>

namespace {
// Smaller messages come before a title could be read.
constexpr qint64 ProgressFromBytes = 1024 * 1024;
const QString NotSavedMessage = QStringLiteral("Errore, il messaggio non è stato salvato...");

QString DefaultSavePath(const QString &subject)
{
    // Uses the Documents folder when the platform names one that exists, and the home folder
    // otherwise. EmlFileName turns the subject into the file name.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QDir(folder).filePath(EmlFileName(subject));
}
} // namespace

MessageRetrieval::MessageRetrieval(FMain &window, WindowSession &session, PreviewBox &preview)
    : QObject(&window)
    , m_window(window)
    , m_session(session)
    , m_preview(preview)
{
    Pop3Connection &connection = session.connection();
    connect(&connection, &Pop3Connection::retrieving, this, &MessageRetrieval::Retrieving);
    connect(&connection, &Pop3Connection::retrieved, this, &MessageRetrieval::Retrieved);
    // Whatever ended the session, nothing is written and the title is the session's.
    connect(&session, &WindowSession::failed, this, [this] { m_progress.reset(); });
    connect(&connection, &Pop3Connection::closed, this, [this] { m_progress.reset(); });
}

QTreeWidgetItem *MessageRetrieval::RowToRetrieve()
{
    // One operation at a time: its replies are its own.
    if (m_session.Busy())
        return nullptr;
    QTreeWidgetItem *row = ChosenRow(m_window);
    // RequireConnection is asked only when a row exists, so with nothing chosen the user is not
    // told about the session.
    return row && m_session.RequireConnection() ? row : nullptr;
}

void MessageRetrieval::ShowWhole()
{
    QTreeWidgetItem *row = RowToRetrieve();
    if (!row)
        return;
    // Emptying the box also makes PreviewBox forget the message it held and disable its source
    // toggle until the new one arrives.
    if (!m_window.RicezionePrincipale->document()->isEmpty())
        m_window.RicezionePrincipale->clear();
    // Message numbers are 1-based list positions: the top row is message 1.
    Start(Purpose::Show, m_window.lvMessaggi->indexOfTopLevelItem(row) + 1, ListedBytes(*row));
}

void MessageRetrieval::SaveAs()
{
    QTreeWidgetItem *row = RowToRetrieve();
    if (!row)
        return;
    // Number and size are read before the modal dialog opens, so nothing touches the row after the
    // dialog returns.
    const int number = m_window.lvMessaggi->indexOfTopLevelItem(row) + 1;
    const qint64 listedBytes = ListedBytes(*row);
    const QString path = QFileDialog::getSaveFileName(&m_window, QStringLiteral("Salva come .eml"),
                                                      DefaultSavePath(row->text(3)),
                                                      QStringLiteral("Messaggi (*.eml);;Tutti i file (*)"));
    // The session may have ended, or another command begun, while the dialog was open.
    if (path.isEmpty() || m_session.Busy() || !m_session.RequireConnection())
        return;
    m_savePath = path;
    Start(Purpose::Save, number, listedBytes);
}

void MessageRetrieval::Start(Purpose purpose, int number, qint64 listedBytes)
{
    m_purpose = purpose;
    m_number = number;
    m_listedBytes = listedBytes;
    // Any earlier progress is dropped first. A message listed under 1 MiB gets no progress at all,
    // so the title stays the session's.
    m_progress.reset();
    if (listedBytes >= ProgressFromBytes)
        m_progress = std::make_unique<TitleProgress>(m_window);
    // Begin comes before the command so that the replies it triggers match the Retrieving
    // operation checked in Retrieving and Retrieved.
    m_session.Begin(WindowSession::Operation::Retrieving);
    m_session.connection().retrieve(number, listedBytes);
}

void MessageRetrieval::Retrieving(int number, qint64 received)
{
    // Updates are ignored when there is no progress, when the number differs from the one
    // requested, or after the operation has ended.
    if (!m_progress || number != m_number || m_session.operation() != WindowSession::Operation::Retrieving)
        return;
    m_progress->Show(QStringLiteral("messaggio %1: %2 di %3")
                         .arg(number)
                         .arg(SizeInUnits(received), SizeInUnits(m_listedBytes)));
}

void MessageRetrieval::Retrieved(int, const QString &reply, bool truncated)
{
    // A reply that arrives while no retrieval runs is dropped.
    if (m_session.operation() != WindowSession::Operation::Retrieving)
        return;
    // The session is freed and the title restored before the reply is used, so a failed save or a
    // refusal still leaves the session ready for the next command.
    m_session.Finish();
    m_progress.reset();
    // A POP3 positive reply begins with "+". Anything else is told to the user and the session
    // goes on.
    if (!reply.startsWith(u'+'))
        return m_session.TellRefusal(reply);
    if (m_purpose == Purpose::Save)
        return Save(reply, truncated);
    const FetchedMessage message = MessageOfReply(reply, truncated, {-1, m_listedBytes});
    m_preview.Show(ReadingText(ReadMessage(message)), SourceText(message));
}

void MessageRetrieval::Save(const QString &reply, bool truncated)
{
    // A part of a message is no message: nothing is written.
    if (truncated) {
        // The limit is shown in whole megabytes; integer division drops any remainder.
        m_session.Tell(NotSavedMessage, QStringLiteral("Il messaggio supera i %1 MB e non può essere salvato intero.")
                                            .arg(MessageBudget / (1024 * 1024)));
        return;
    }
    // Only a complete reply reaches this point, so the message is built as untruncated. A failed
    // write is told together with the path.
    if (!ReplacePrivateFile(m_savePath, MessageFileBytes(MessageOfReply(reply, false, {}))))
        m_session.Tell(NotSavedMessage, QStringLiteral("Impossibile scrivere il file %1").arg(m_savePath));
}
