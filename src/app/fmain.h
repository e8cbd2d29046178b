#pragma once

#include <QList>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class AccountMenu;
class FAccount;
class FNew;
class ImageList;
class LedShape;
class MailSocket;
class Deletion;
class MailboxCheck;
class MessageFetch;
class PreviewBox;
class WindowSession;
class ProportionalLayout;
class StorageBox;
class Watch;

// The main window. Several hidden controls are the session's working storage.
class FMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FMain(QWidget *parent = nullptr);
    ~FMain() override;

    // Start-up: settles where the files live, records the layout and loads the
    // default account, asking for it when it is missing or unreadable.
    void Load(const QString &programFolder);

    // Every control of the window, in collection order, frames' children included.
    const QList<QObject *> &Controls() const { return m_controls; }

    QPlainTextEdit *RicezionePrincipale = nullptr;
    QPushButton *cmdHelp = nullptr;
    StorageBox *Ricezione = nullptr;
    QGroupBox *Frame1 = nullptr;
    QCheckBox *chkAttach = nullptr;
    StorageBox *FromField = nullptr;
    StorageBox *ToField = nullptr;
    StorageBox *SubjectField = nullptr;
    QList<QLabel *> Label1;
    QGroupBox *Bottoni = nullptr;
    QPushButton *Cancella = nullptr;
    QListWidget *ListaMessaggi = nullptr;
    QPushButton *Look = nullptr;
    QPushButton *Quit = nullptr;
    QTimer *LedTimer = nullptr;
    QTimer *TimeOut = nullptr;
    ImageList *iList = nullptr;
    QTreeWidget *lvMessaggi = nullptr;
    QList<LedShape *> Led;
    // Shown while the open session is encrypted.
    QLabel *Lucchetto = nullptr;
    QLabel *Info = nullptr;
    MailSocket *mailSocket = nullptr;

    QMenu *MAccount = nullptr;
    QAction *MSetup = nullptr;
    QAction *Mselect = nullptr;
    QAction *MNew = nullptr;
    QAction *MModifica = nullptr;
    QAction *MPortachiavi = nullptr;
    QAction *MAccesso = nullptr;
    QMenu *MOpzioni = nullptr;
    QAction *MAutomatico = nullptr;
    QAction *MIntervallo = nullptr;
    QAction *MControllati = nullptr;
    QAction *MAvvio = nullptr;

    // Makes the account file at path active, as the selection does with a chosen file.
    bool SelectAccount(const QString &path);

    FAccount *accountDialog() const { return m_account; }
    AccountMenu *accountMenu() const { return m_accountMenu; }
    WindowSession *session() const { return m_session; }
    MessageFetch *fetch() const { return m_fetch; }
    PreviewBox *preview() const { return m_preview; }
    Watch *watch() const { return m_watch; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void BuildMenu();
    void InstallKeys();
    void cmdHelp_Click();
    void ShowPasswordPlace();
    FNew &newAccountDialog();
    template <typename T> T *Place(T *control, QWidget *container, int left, int top, int width, int height);

    QList<QObject *> m_controls;
    FAccount *m_account = nullptr;
    FNew *m_new = nullptr;
    AccountMenu *m_accountMenu = nullptr;
    ProportionalLayout *m_layout = nullptr;
    WindowSession *m_session = nullptr;
    MessageFetch *m_fetch = nullptr;
    PreviewBox *m_preview = nullptr;
    MailboxCheck *m_check = nullptr;
    Deletion *m_deletion = nullptr;
    Watch *m_watch = nullptr;
};
