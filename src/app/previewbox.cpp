/*
 * Holds the reading and source texts of the message shown and puts one of them into the plain-text
 * box. A checkable Ctrl+U action switches between them; it lives on the window and in the box's
 * context menu. Show stores both texts and starts in the reading view, and ToggleSource flips the
 * view. Any outside change that empties the box forgets both texts and disables the action.
 * m_updating keeps the box's own rewrites from being mistaken for that.
 */
#include "app/previewbox.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

PreviewBox::PreviewBox(QPlainTextEdit &box, QWidget &window)
    : QObject(&box)
    , m_box(box)
    , m_sourceAction(new QAction(QStringLiteral("Mostra sorgente"), &window))
{
    m_sourceAction->setObjectName(QStringLiteral("MostraSorgente"));
    m_sourceAction->setCheckable(true);
    m_sourceAction->setEnabled(false);
    m_sourceAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_sourceAction->setShortcutContext(Qt::WindowShortcut);
    window.addAction(m_sourceAction);
    connect(m_sourceAction, &QAction::triggered, this, &PreviewBox::ToggleSource);

    m_box.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_box, &QWidget::customContextMenuRequested, this, &PreviewBox::ShowContextMenu);
    // Whoever empties the box (a new fetch, Esci) ends the message shown.
    connect(&m_box, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText emits textChanged too. Without m_updating, switching to an empty source
        // view would look like an outside emptying and would drop the message.
        if (m_updating || !m_box.document()->isEmpty())
            return;
        m_reading.clear();
        m_source.clear();
        m_sourceAction->setEnabled(false);
    });
}

void PreviewBox::Show(const QString &reading, const QString &source)
{
    m_reading = reading;
    m_source = source;
    m_showingSource = false;
    m_sourceAction->setEnabled(true);
    ShowCurrentView();
}

void PreviewBox::ToggleSource()
{
    if (!m_sourceAction->isEnabled())
        return;
    m_showingSource = !m_showingSource;
    ShowCurrentView();
}

void PreviewBox::ShowCurrentView()
{
    m_sourceAction->setChecked(m_showingSource);
    m_updating = true;
    m_box.setPlainText(m_showingSource ? m_source : m_reading);
    m_updating = false;
}

void PreviewBox::ShowContextMenu(const QPoint &position)
{
    QMenu *menu = m_box.createStandardContextMenu(position);
    // A new menu is made for every request; deleting it when it closes keeps menus from piling up
    // under the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(m_sourceAction);
    menu->popup(m_box.viewport()->mapToGlobal(position));
}
