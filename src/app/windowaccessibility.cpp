#include "app/windowaccessibility.h"

#include "app/fmain.h"
#include "app/statuslights.h"
#include "app/storagebox.h"

#include <QAccessibleWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {
constexpr char StorageProperty[] = "tallyboxStorage";
constexpr char HidesStorageProperty[] = "tallyboxHidesStorage";

// The window's client area as the eye sees it: its storage controls left out
// (a hidden list would otherwise read out every LIST line as an item of its
// own), and so is every control hidden for now, as the idle window's "Esci"
// or the padlock while nothing is encrypted.
class ClientWithoutStorage : public QAccessibleWidget {
public:
    explicit ClientWithoutStorage(QWidget *client)
        : QAccessibleWidget(client, QAccessible::Client)
    {
    }

    int childCount() const override { return int(exposed().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = exposed();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                      : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(exposed().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    QList<QWidget *> exposed() const
    {
        QList<QWidget *> children;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden() && !child->property(StorageProperty).toBool())
                children << child;
        }
        return children;
    }
};

QAccessibleInterface *ClientFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property(HidesStorageProperty).toBool())
        return new ClientWithoutStorage(widget);
    return nullptr;
}
} // namespace

void MakeWindowAccessible(FMain &window)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ClientFactory);
        return true;
    }();
    (void)factoryInstalled;

    window.centralWidget()->setProperty(HidesStorageProperty, true);
    for (QWidget *storage : std::initializer_list<QWidget *>{window.Ricezione, window.Frame1, window.ListaMessaggi})
        storage->setProperty(StorageProperty, true);

    window.lvMessaggi->setAccessibleName(QStringLiteral("Elenco dei messaggi"));
    window.lvMessaggi->setAccessibleDescription(
        QStringLiteral("Dimensione, mittente, destinatario e oggetto di ogni messaggio della casella"));
    window.RicezionePrincipale->setAccessibleName(QStringLiteral("Anteprima del messaggio"));
    // The name a voice-control user says is the one on the button.
    window.cmdHelp->setAccessibleName(window.cmdHelp->text());
    window.cmdHelp->setAccessibleDescription(QStringLiteral("Guida (F1)"));
    window.Lucchetto->setAccessibleName(QStringLiteral("Lucchetto: connessione cifrata"));
    window.Info->setAccessibleDescription(QStringLiteral("Account attivo"));
    for (int light = 0; light < window.Led.size(); ++light)
        window.Led.at(light)->setStep(QStringLiteral("Spia: ") + LightStep(light));
}
