#pragma once

#include "app/titleprogress.h"

#include <QObject>
#include <QString>

#include <memory>

class FMain;
class PreviewBox;
class QTreeWidgetItem;
class WindowSession;
struct Pop3Failure;

// The whole message of the selected row with RETR: shown in the preview box
// ("Messaggio completo") or saved as an .eml file ("Salva come .eml...").
// RETR goes out only on these commands, one at a time, inside the open
// session; a refusal is told and the session goes on.
class MessageRetrieval : public QObject {
    Q_OBJECT
public:
    MessageRetrieval(FMain &window, WindowSession &session, PreviewBox &preview);

    void ShowWhole();
    // Asks where with the desktop's save dialog, then retrieves and writes.
    void SaveAs();

private:
    enum class Purpose { Show, Save };
    // The selected row, when a RETR may go out for it now; tells the user when no session is open.
    QTreeWidgetItem *RowToRetrieve();
    void Start(Purpose purpose, int number, qint64 listedBytes);
    void Retrieving(int number, qint64 received);
    void Retrieved(int number, const QString &reply, bool truncated);
    void Save(const QString &reply, bool truncated);

    FMain &m_window;
    WindowSession &m_session;
    PreviewBox &m_preview;
    Purpose m_purpose = Purpose::Show;
    int m_number = 0;
    qint64 m_listedBytes = 0;
    QString m_savePath;
    std::unique_ptr<TitleProgress> m_progress;
};
