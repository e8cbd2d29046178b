#pragma once

#include <QObject>

class FMain;
class MessageFetch;
class MessageRetrieval;
class Deletion;
class QMenu;

// The context menu of the message list's rows: "Anteprima" (Invio),
// "Messaggio completo", "Intestazioni complete", "Salva come .eml...",
// "Copia indirizzo del mittente", "Elimina" (Canc). Each acts on the
// selected row as its key or button does.
class MessageMenu : public QObject {
    Q_OBJECT
public:
    MessageMenu(FMain &window, MessageFetch &fetch, MessageRetrieval &retrieval, Deletion &deletion);

private:
    void CopySenderAddress();

    FMain &m_window;
    QMenu *m_menu;
};
