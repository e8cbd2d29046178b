#include "app/messagelistview.h"

#include "app/messagerow.h"
#include "app/plaintooltip.h"

#include <QHelpEvent>
#include <QToolTip>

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

bool MessageListView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    // As the item delegate would, but the row's text never read as markup.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = index.data(Qt::ToolTipRole).toString();
    const QRect cell = visualRect(index);
    QToolTip::showText(help->globalPos(), tip.isEmpty() ? QString() : PlainToolTip(tip), viewport(),
                       QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()));
    // Away from the rows the list's own tooltip shows.
    event->setAccepted(!tip.isEmpty());
    return true;
}

void ShowNewMail(QTreeWidget &list)
{
    const int rows = list.topLevelItemCount();
    if (rows == 0)
        return;
    int shown = rows - 1;
    for (int row = 0; row < rows; ++row) {
        const auto *message = dynamic_cast<const MessageRow *>(list.topLevelItem(row));
        if (message && message->isUnseen()) {
            shown = row;
            break;
        }
    }
    QTreeWidgetItem *item = list.topLevelItem(shown);
    list.setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    list.scrollToItem(item, QAbstractItemView::PositionAtTop);
    list.setFocus(Qt::OtherFocusReason);
}
