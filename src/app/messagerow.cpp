#include "app/messagerow.h"

#include <QBrush>
#include <QFont>
#include <QTreeWidget>
#include <QLocale>
#include <QPalette>

MessageRow::MessageRow(const QDateTime &date, qint64 sizeInBytes)
    : m_date(date)
    , m_size(sizeInBytes)
{
}

QVariant MessageRow::data(int column, int role) const
{
    if (role == Qt::ToolTipRole)
        return ToolTip();
    if (role == Qt::AccessibleTextRole && column == 0)
        return AccessibleSize();
    // Greyed as well as marked: the mark is cut short in the narrow size column.
    if (role == Qt::ForegroundRole && isMarkedDeleted())
        return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
    if (role == Qt::FontRole && m_unseen) {
        QFont bold = treeWidget() ? treeWidget()->font() : QFont();
        bold.setBold(true);
        return bold;
    }
    return QTreeWidgetItem::data(column, role);
}

QString MessageRow::AccessibleSize() const
{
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
    lines << QStringLiteral("Da: ") + text(1) << QStringLiteral("A: ") + text(2)
          << QStringLiteral("Oggetto: ") + text(3);
    if (m_date.isValid())
        lines << QStringLiteral("Data: ") + locale.toString(m_date.toLocalTime(), QLocale::ShortFormat);
    lines << QStringLiteral("Dimensione: %1 byte").arg(locale.toString(m_size));
    return lines.join(u'\n');
}
