#include "app/messagelistview.h"

MessageListView::MessageListView(QWidget *parent)
    : QTreeWidget(parent)
{
    m_dueLayout.setSingleShot(true);
    connect(&m_dueLayout, &QTimer::timeout, this, &MessageListView::doItemsLayout);
}

void MessageListView::doItemsLayout()
{
    QTreeWidget::doItemsLayout();
    m_sinceLayout.start();
    m_dueLayout.stop();
}

void MessageListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    const bool appended = !parent.isValid() && end == topLevelItemCount() - 1;
    if (!appended || !m_sinceLayout.isValid() || m_sinceLayout.hasExpired(LayoutIntervalMs)) {
        QTreeWidget::rowsInserted(parent, start, end);
        return;
    }
    // What the tree view itself does with rows that arrive while a layout is
    // pending; this one is due when the interval is up.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (!m_dueLayout.isActive())
        m_dueLayout.start(int(LayoutIntervalMs - m_sinceLayout.elapsed()));
}
