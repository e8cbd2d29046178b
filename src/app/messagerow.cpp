/*
 * Implements a message-list row that keeps its four column texts and its first-column mark in its
 * own fields, and builds everything else when asked. data answers display and edit requests for
 * those columns, and for the mark, straight from the fields. Tooltips and the screen-reader text
 * of the first column come from helper methods, and grey and bold come from the deleted and unseen
 * flags. setData updates the fields and also passes the value to the base item, which tells the
 * view.
 */
#include "app/messagerow.h"

#include <QBrush>
#include <QFont>
#include <QTreeWidget>
#include <QLocale>
#include <QPalette>

namespace {
bool IsShownText(int column, int role)
{
    // Display and edit read the same text. Columns from the fifth onward fall through to the base
    // item's storage.
    return (role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < MessageRow::TextColumns;
}

bool IsMark(int column, int role)
{
    return role == Qt::DecorationRole && column == 0;
}
} // namespace

MessageRow::MessageRow(Texts texts, const QIcon &mark, const QDateTime &date, qint64 sizeInBytes)
    : m_texts(std::move(texts))
    , m_mark(mark)
    , m_date(date)
    , m_size(sizeInBytes)
{
}

void MessageRow::setData(int column, int role, const QVariant &value)
{
    // The row's own copy is updated first, so that data returns the new value once the base call
    // notifies the view.
    if (IsShownText(column, role))
        m_texts.at(std::size_t(column)) = value.toString();
    else if (IsMark(column, role))
        m_mark = value.value<QIcon>();
    QTreeWidgetItem::setData(column, role, value);
}

QVariant MessageRow::data(int column, int role) const
{
    if (IsShownText(column, role))
        return m_texts.at(std::size_t(column));
    if (IsMark(column, role))
        return m_mark;
    if (role == Qt::ToolTipRole)
        return ToolTip();
    if (role == Qt::AccessibleTextRole && column == 0)
        return AccessibleSize();
    // Greyed as well as marked: the mark is cut short in the narrow size column.
    if (role == Qt::ForegroundRole && isMarkedDeleted())
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    if (role == Qt::FontRole && m_unseen) {
        // Bold is taken from the list's own font so the row keeps the size of the others. A row
        // not yet in a list uses the default font.
        QFont bold = treeWidget() ? treeWidget()->font() : QFont();
        bold.setBold(true);
        return bold;
    }
    return QTreeWidgetItem::data(column, role);
}

QString MessageRow::AccessibleSize() const
{
    // Example: a first column showing "12 KB" on an unseen message with an attachment reads "12
    // KB, con allegato, nuovo".
    QString text = this->text(0);
    if (m_attachment)
        text += QStringLiteral(", con allegato");
    if (m_unseen)
        text += QStringLiteral(", nuovo");
    return text;
}

QString MessageRow::ToolTip() const
{
    const QLocale locale;
    QStringList lines;
    if (isMarkedDeleted())
        lines << QStringLiteral("Eliminato sul server alla chiusura della sessione");
    // text goes through data, so these lines show the row's current column texts, including any
    // changed by setData.
    lines << QStringLiteral("Da: ") + text(1) << QStringLiteral("A: ") + text(2)
          << QStringLiteral("Oggetto: ") + text(3);
    if (m_date.isValid())
        lines << QStringLiteral("Data: ") + locale.toString(m_date.toLocalTime(), QLocale::ShortFormat);
    // The exact byte count is given with the locale's digit grouping, unlike the rounded size in
    // the column.
    lines << QStringLiteral("Dimensione: %1 byte").arg(locale.toString(m_size));
    return lines.join(u'\n');
}
