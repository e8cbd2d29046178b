// The main window's keys and the tooltips that name them.
#include "app/fmain.h"

#include "app/statuslights.h"
#include "app/deletion.h"
#include "app/messagefetch.h"

#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

namespace {
// What each light says it stands for, in the order of the lights.
const char *const LightSteps[] = {"Connesso", "USER accettato", "PASS accettato", "Elenco ricevuto", "Attività",
                                  "Controllo completato"};
} // namespace

void FMain::InstallKeys()
{
    const auto onKey = [this](const QKeySequence &keys, QWidget *where, Qt::ShortcutContext context, auto action) {
        auto *shortcut = new QShortcut(keys, where, nullptr, nullptr, context);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    onKey(QKeySequence(Qt::Key_F5), this, Qt::WindowShortcut, [this] {
        if (Look->isVisible() && Look->isEnabled())
            Look->click();
    });
    onKey(QKeySequence(Qt::CTRL | Qt::Key_Q), this, Qt::WindowShortcut, [this] { close(); });
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        onKey(QKeySequence(key), lvMessaggi, Qt::WidgetShortcut, [this] { m_fetch->lvMessaggi_DblClick(); });
    onKey(QKeySequence(Qt::Key_Delete), lvMessaggi, Qt::WidgetShortcut, [this] {
        if (Cancella->isEnabled())
            m_deletion->Cancella_Click();
    });

    Look->setToolTip(QStringLiteral("Controlla la casella (F5)"));
    Quit->setToolTip(QStringLiteral("Chiude la sessione con il server"));
    Cancella->setToolTip(QStringLiteral("Elimina sul server i messaggi selezionati (Canc)"));
    lvMessaggi->setToolTip(QStringLiteral("Invio: anteprima del messaggio; Canc: elimina i messaggi selezionati; "
                                          "tasto destro: altri comandi"));
    for (int light = 0; light < Led.size(); ++light)
        Led.at(light)->setToolTip(QString::fromUtf8(LightSteps[light]));
}
