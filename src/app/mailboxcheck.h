#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <utility>
#include <optional>

class CheckProgress;
struct HeaderFields;
class QTreeWidgetItem;
class FMain;
class MessageFetch;
class WindowSession;
struct Pop3Failure;

// The click on "&Controlla": connect, log in, list, and one row per message,
// each as its reply comes.
class MailboxCheck : public QObject {
    Q_OBJECT
public:
    MailboxCheck(FMain &window, WindowSession &session, MessageFetch &fetch);
    ~MailboxCheck() override;

    void Look_Click();

private:
    void Listed(const QStringList &lines, qint64 totalBytes);
    void IdsListed(const std::optional<QStringList> &ids);
    // Once both the listing and the ids are in.
    void FetchRows();
    void TopFetched(int number, const QString &reply);
    void ShowArrived();
    void DoneOnceComplete();
    void Done();
    void Failed(const Pop3Failure &failure);
    // A row for the message of this LIST line, with the latest header fields.
    QTreeWidgetItem *NewRow(const HeaderFields &fields, const QString &listLine, bool unseen,
                            const QString &decimalPoint) const;
    bool Running() const;

    FMain &m_window;
    WindowSession &m_session;
    MessageFetch &m_fetch;
    bool m_listed = false;
    bool m_idsKnown = false;
    QStringList m_ids; // by position; empty without UIDL
    QList<bool> m_unseen;
    int m_rows = 0;
    bool m_fetching = false; // rows are coming in
    bool m_inStep = false;   // every reply asked for has come, each to its own command
    QList<std::pair<int, QString>> m_arrived; // replies whose rows are still to be shown
    std::unique_ptr<CheckProgress> m_progress;
};
