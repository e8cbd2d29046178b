#pragma once

#include <QDateTime>
#include <QIcon>
#include <QTreeWidgetItem>

#include <array>

// The mark of a message deleted on the server, in its row's first column and
// in its ListaMessaggi entry.
inline const QString DeletedMark = QStringLiteral("*ELIMINATO*");

// One row of the message list. A check adds thousands of rows that are never
// hovered, so its tooltip (full sender, recipient and subject, the date, the
// exact size) and the grey of a deleted row are made when they are asked
// for, and its texts and mark are kept in the row itself: filling the item's
// general storage cost as much as reading the message's headers. A text or
// mark changed later goes to that storage too, which tells the view.
class MessageRow : public QTreeWidgetItem {
public:
    // Size, sender, recipient and subject, as the columns show them.
    static constexpr int TextColumns = 4;
    using Texts = std::array<QString, TextColumns>;

    MessageRow(Texts texts, const QIcon &mark, const QDateTime &date, qint64 sizeInBytes);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

    bool isMarkedDeleted() const { return text(0) == DeletedMark; }
    qint64 size() const { return m_size; }
    // A message the user had not been shown before this check: drawn in bold.
    void setUnseen(bool unseen) { m_unseen = unseen; }
    bool isUnseen() const { return m_unseen; }
    // The message is multipart/mixed: its row shows the attachment mark.
    void setAttachment(bool attachment) { m_attachment = attachment; }

private:
    QString ToolTip() const;
    // What a screen reader reads of the first column: what the eye gets from the mark and the bold.
    QString AccessibleSize() const;

    Texts m_texts;
    QIcon m_mark;
    QDateTime m_date;
    qint64 m_size;
    bool m_unseen = false;
    bool m_attachment = false;
};
