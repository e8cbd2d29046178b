/*
 * Ties the autostart menu entry to the entry file: its tick is read from disk before each showing
 * of the menu, and a toggle writes or removes the file, then reads the tick back.
 */
#include "watch/autostartoption.h"

#include "app/messageboxes.h"
#include "watch/autostartentry.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace {
void ShowAutostartState(QAction &entry)
{
    entry.setChecked(AutostartEntryExists(AutostartEntryPath()));
}

void SetAutostart(QAction &entry, QWidget &window, bool wanted)
{
    const QString path = AutostartEntryPath();
    // A link at the path gets its own message here, before WriteAutostartEntry would fail on it
    // without saying why.
    if (wanted && QFileInfo(path).isSymLink()) {
        ShowSessionError(&window, QStringLiteral("Errore di scrittura dell'avvio all'accesso..."),
                         QStringLiteral("Al posto di %1 c'è un collegamento, che non viene seguito.").arg(path));
    } else if (wanted && !WriteAutostartEntry(path, QCoreApplication::applicationFilePath())) {
        ShowSessionError(&window, QStringLiteral("Errore di scrittura dell'avvio all'accesso..."), path);
    } else if (!wanted && !RemoveAutostartEntry(path)) {
        ShowSessionError(&window, QStringLiteral("Errore di rimozione dell'avvio all'accesso..."), path);
    }
    // Read back from disk, so after a failure the tick shows what really stands, not what was
    // asked.
    ShowAutostartState(entry);
}
} // namespace

void ConnectAutostartOption(QMenu &options, QAction &entry, QWidget &window)
{
    ShowAutostartState(entry);
    // The user may have added or removed the entry with the desktop's own tools meanwhile.
    QObject::connect(&options, &QMenu::aboutToShow, &entry, [&entry] { ShowAutostartState(entry); });
    QObject::connect(&entry, &QAction::triggered, &entry,
                     [&entry, &window](bool wanted) { SetAutostart(entry, window, wanted); });
}
