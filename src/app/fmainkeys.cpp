// The main window's keys and the tooltips that name them.
#include "app/fmain.h"

#include "app/statuslights.h"
#include "app/deletion.h"
#include "app/messagefetch.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

// Connects F5, Ctrl+Q, F1, Enter and Delete to the window's commands, chains the tab order, and
// sets the tooltips that name those keys.
void FMain::InstallKeys()
{
    // Each shortcut is parented to the widget where, so it lives as long as that widget, and its
    // activated signal runs the action in this window's context.
    const auto onKey = [this](const QKeySequence &keys, QWidget *where, Qt::ShortcutContext context, auto action) {
        auto *shortcut = new QShortcut(keys, where, nullptr, nullptr, context);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    onKey(QKeySequence(Qt::Key_F5), this, Qt::WindowShortcut, [this] {
        // F5 acts only when a click could: while Look is hidden or disabled the key does nothing.
        if (Look->isVisible() && Look->isEnabled())
            Look->click();
    });
    onKey(QKeySequence(Qt::CTRL | Qt::Key_Q), this, Qt::WindowShortcut, [this] { close(); });
    onKey(QKeySequence(Qt::Key_F1), this, Qt::WindowShortcut, [this] { cmdHelp_Click(); });
    // WidgetShortcut makes Return, Enter and Delete act only while the message list has focus.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        onKey(QKeySequence(key), lvMessaggi, Qt::WidgetShortcut, [this] { m_fetch->lvMessaggi_DblClick(); });
    onKey(QKeySequence(Qt::Key_Delete), lvMessaggi, Qt::WidgetShortcut, [this] {
        // Delete follows the Cancella button's enabled state, so the key cannot delete when the
        // button could not.
        if (Cancella->isEnabled())
            m_deletion->Cancella_Click();
    });

    // Tab follows what the eye sees: the command, the list, what acts on it, the help, the preview.
    const QList<QWidget *> tabOrder = {Look, Quit, lvMessaggi, Cancella, cmdHelp, RicezionePrincipale};
    // Each widget is chained after the one before it: six widgets give five calls, Look to Quit,
    // Quit to lvMessaggi, and so on.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    Look->setToolTip(QStringLiteral("Controlla la casella (F5)"));
    Quit->setToolTip(QStringLiteral("Chiude la sessione con il server"));
    cmdHelp->setToolTip(QStringLiteral("Guida (F1)"));
    Cancella->setToolTip(QStringLiteral("Elimina sul server i messaggi selezionati (Canc)"));
    lvMessaggi->setToolTip(QStringLiteral("Invio: anteprima del messaggio; Canc: elimina i messaggi selezionati; "
                                          "tasto destro: altri comandi"));
    // One tooltip per light: LightStep is given the light's position, counted from 0.
    for (int light = 0; light < Led.size(); ++light)
        Led.at(light)->setToolTip(LightStep(light));
}
