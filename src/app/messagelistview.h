#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

// The message list. A tree view lays out all its rows again after every
// insertion and then repaints them; a check appends one row per message, so a
// large mailbox cost the square of its size, most of it spent on rows that
// were laid out and painted again a moment later.
//
// Rows appended to the end within LayoutIntervalMs of the latest layout join
// the list at once (items, selection and every lookup by row see them), but
// the view lays them out and shows them with the next layout, due at most
// LayoutIntervalMs later. doItemsLayout brings the view up to date at once.
class MessageListView : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int LayoutIntervalMs = 250;

    explicit MessageListView(QWidget *parent = nullptr);

    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    // A row's tooltip holds its sender and subject: shown as plain text.
    bool viewportEvent(QEvent *event) override;

private:
    QElapsedTimer m_sinceLayout;
    QTimer m_dueLayout;
};

// After a check: the first row the user had not been shown (or else the last)
// becomes the list's current row, at the top of the view where it can and
// with the focus, the selection left alone: Cancella acts only on what the
// user selected.
void ShowNewMail(QTreeWidget &list);
