/*
 * Builds the message list's context menu and hands each entry to the object that already does that
 * job: preview and full headers go to MessageFetch, the whole message and saving go to
 * MessageRetrieval, and deletion goes to Deletion. The menu opens only over a chosen row. Copying
 * the sender reads the row's second column and cuts it down to the bare address.
 */
#include "app/messagemenu.h"

#include "app/deletion.h"
#include "app/fmain.h"
#include "app/messagefetch.h"
#include "app/messageretrieval.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace {
// The address in a From value as the list shows it: what stands between
// the last "<" and ">", else the whole value trimmed.
QString SenderAddress(const QString &from)
{
    const qsizetype open = from.lastIndexOf(u'<');
    // The ">" is looked for only after the last "<", so a ">" that comes before it is ignored.
    // With no "<" at all, close is -1.
    const qsizetype close = open >= 0 ? from.indexOf(u'>', open) : -1;
    if (close > open + 1)
        return from.mid(open + 1, close - open - 1).trimmed();
    return from.trimmed();
}
} // namespace

MessageMenu::MessageMenu(FMain &window, MessageFetch &fetch, MessageRetrieval &retrieval, Deletion &deletion)
    : QObject(&window)
    , m_window(window)
    , m_menu(new QMenu(&window))
{
    m_menu->setObjectName(QStringLiteral("MenuMessaggio"));
    m_menu->setAccessibleName(QStringLiteral("Comandi del messaggio"));
    // After a tab, the key that does the same from the list.
    const auto add = [this](const char *name, const QString &text, auto action) {
        QAction *item = m_menu->addAction(text);
        item->setObjectName(QLatin1StringView(name));
        connect(item, &QAction::triggered, this, action);
    };
    add("MAnteprima", QStringLiteral("&Anteprima\tInvio"), [&fetch] { fetch.lvMessaggi_DblClick(); });
    add("MCompleto", QStringLiteral("&Messaggio completo"), [&retrieval] { retrieval.ShowWhole(); });
    add("MIntestazioni", QStringLiteral("&Intestazioni complete"), [&fetch] { fetch.ShowAllHeaders(); });
    add("MSalva", QStringLiteral("&Salva come .eml..."), [&retrieval] { retrieval.SaveAs(); });
    m_menu->addSeparator();
    add("MCopiaMittente", QStringLiteral("&Copia indirizzo del mittente"), [this] { CopySenderAddress(); });
    m_menu->addSeparator();
    add("MElimina", QStringLiteral("&Elimina\tCanc"), [this, &deletion] {
        // The entry follows the Cancella button's enabled state, so the menu can never delete when
        // the button itself could not.
        if (m_window.Cancella->isEnabled())
            deletion.Cancella_Click();
    });

    QTreeWidget *list = window.lvMessaggi;
    // Without CustomContextMenu the list never emits customContextMenuRequested, and the lambda
    // below would never run.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &position) {
        // With no chosen row (for example a click on empty space below the rows) no menu opens.
        // The position is in viewport coordinates, which is why it is mapped through the viewport.
        if (ChosenRow(m_window))
            m_menu->popup(list->viewport()->mapToGlobal(position));
    });
}

void MessageMenu::CopySenderAddress()
{
    if (QTreeWidgetItem *row = ChosenRow(m_window))
        QGuiApplication::clipboard()->setText(SenderAddress(row->text(1)));
}
