#pragma once

#include <QDateTime>
#include <QTreeWidgetItem>

// The mark of a message deleted on the server, in its row's first column and
// in its ListaMessaggi entry.
inline const QString DeletedMark = QStringLiteral("*ELIMINATO*");

// One row of the message list. Its tooltip (full sender, recipient and
// subject, the date, the exact size) and the grey of a deleted row are made
// when they are asked for: a check adds thousands of rows that are never
// hovered.
class MessageRow : public QTreeWidgetItem {
public:
    MessageRow(const QDateTime &date, qint64 sizeInBytes);

    QVariant data(int column, int role) const override;

    bool isMarkedDeleted() const { return text(0) == DeletedMark; }
    qint64 size() const { return m_size; }
    // A message the user had not been shown before this check: drawn in bold.
    void setUnseen(bool unseen) { m_unseen = unseen; }
    // The message is multipart/mixed: its row shows the attachment mark.
    void setAttachment(bool attachment) { m_attachment = attachment; }

private:
    QString ToolTip() const;
    // What a screen reader reads of the first column: what the eye gets from the mark and the bold.
    QString AccessibleSize() const;

    QDateTime m_date;
    qint64 m_size;
    bool m_unseen = false;
    bool m_attachment = false;
};
