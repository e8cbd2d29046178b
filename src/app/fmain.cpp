#include "app/fmain.h"

#include "accounts/accountmenu.h"
#include "accounts/accountselection.h"
#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "accounts/passwordplace.h"
#include "signin/signindialog.h"
#include "app/filefolders.h"
#include "app/helpwindow.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"
#include "app/proportionallayout.h"
#include "app/statuslights.h"
#include "app/tallyboxicon.h"
#include "app/texthelpers.h"
#include "app/twips.h"
#include "watch/autostartoption.h"
#include "watch/watch.h"
#include "app/windowcaption.h"
#include "app/windowaccessibility.h"
#include "app/windowplacement.h"
#include "app/deletion.h"
#include "app/designfont.h"
#include "app/mailboxcheck.h"
#include "app/messagefetch.h"
#include "app/messagemenu.h"
#include "app/messageretrieval.h"
#include "app/previewbox.h"
#include "app/windowsession.h"
#include "session/messageimages.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>

FMain::FMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(ProgramCaption);
    setWindowIcon(TallyboxIcon());
    setFont(DesignFont(QStringLiteral("Arial"), DesignPoints));

    BuildControls();
    BuildMenu();

    const QRect client = TwipsRect(630, 1575, 11070, 5955);
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    move(client.topLeft());

    m_layout = new ProportionalLayout(this);
    ConnectActivityTimer(LedTimer, Led.at(4));
    connect(cmdHelp, &QPushButton::clicked, this, &FMain::cmdHelp_Click);
    // The account dialog exists once Load has run, before the menu can be reached.
    // Each may have saved an account file the menu and its keys must know of.
    connect(MSetup, &QAction::triggered, this, [this] {
        m_account->RunSetupCommand();
        m_accountMenu->Refresh();
    });
    connect(Mselect, &QAction::triggered, this,
            [this] { RunSelectionCommand(this, newAccountDialog(), *m_account, Info); });
    connect(MNew, &QAction::triggered, this, [this] {
        newAccountDialog().RunNewCommand();
        m_accountMenu->Refresh();
    });
    connect(MModifica, &QAction::triggered, this, [this] {
        m_account->RunEditCommand();
        m_accountMenu->Refresh();
    });
    // The mark follows the active account, whichever command made it active.
    connect(MAccount, &QMenu::aboutToShow, this, [this] { ShowPasswordPlace(); });
    connect(MPortachiavi, &QAction::triggered, this, [this](bool inKeyring) {
        MovePassword(this, *m_account, inKeyring);
        ShowPasswordPlace();
    });
    connect(MAccesso, &QAction::triggered, this, [this] { RunSignInCommand(this, *m_account); });

    m_session = new WindowSession(*this);
    m_preview = new PreviewBox(*RicezionePrincipale, *this);
    m_fetch = new MessageFetch(*this, *m_session, *m_preview);
    m_check = new MailboxCheck(*this, *m_session, *m_fetch);
    m_deletion = new Deletion(*this, *m_session);
    new MessageMenu(*this, *m_fetch, *new MessageRetrieval(*this, *m_session, *m_preview), *m_deletion);
    m_watch = new Watch(*this);
    ConnectAutostartOption(*MOpzioni, *MAvvio, *this);
    // Before the check: a round of the watch under way ends first.
    connect(Look, &QPushButton::clicked, m_watch, &Watch::BeforeManualCheck);
    // The password first: a check whose password the user would not give does not start.
    connect(Look, &QPushButton::clicked, m_check, [this] {
        if (PasswordForCheck(*m_account))
            m_check->Look_Click();
    });
    connect(Cancella, &QPushButton::clicked, m_deletion, &Deletion::Cancella_Click);
    connect(Quit, &QPushButton::clicked, m_deletion, &Deletion::Quit_Click);
    connect(lvMessaggi, &QTreeWidget::itemDoubleClicked, m_fetch, &MessageFetch::lvMessaggi_DblClick);
    InstallKeys();
    MakeWindowAccessible(*this);
}

FMain::~FMain() = default;

void FMain::Load(const QString &programFolder)
{
    SettleFileFolders(programFolder);
    m_layout->CaptureLayout(m_controls);
    // After the capture: the layout scales from the designed start to the size the user left.
    RestoreWindowPlacement(*this, Module().AppPath);

    m_account = new FAccount(Info, this);
    const FAccount::LoadResult loaded = m_account->LoadDefaultAccount();
    m_accountMenu = new AccountMenu(*MAccount, *m_account, this);
    connect(m_accountMenu, &AccountMenu::chosen, this, &FMain::SelectAccount);
    m_watch->Load(Module().AppPath);
    switch (loaded) {
    case FAccount::LoadResult::Read:
        return;
    case FAccount::LoadResult::Unreadable:
        ShowStartupReadError(nullptr);
        break;
    case FAccount::LoadResult::Missing:
        break;
    }
    m_account->exec();
}

bool FMain::SelectAccount(const QString &path)
{
    const bool selected = SelectAccountFile(this, newAccountDialog(), *m_account, Info, path);
    // The tick goes back where it was when the file could not be read.
    m_accountMenu->Refresh();
    return selected;
}

FNew &FMain::newAccountDialog()
{
    // Created on first use and from then on only hidden: selection borrows its boxes.
    if (!m_new)
        m_new = new FNew(this);
    return *m_new;
}

void FMain::ShowPasswordPlace()
{
    MPortachiavi->setChecked(m_account && m_account->activeSettings().secretPlace == SecretPlace::Keyring);
    // An OAuth2 account has no password; where its tokens live is the sign-in's choice.
    MPortachiavi->setEnabled(m_account && !m_account->activeSettings().oauth);
}

void FMain::cmdHelp_Click()
{
    ShowHelp(this);
}

void FMain::closeEvent(QCloseEvent *event)
{
    // Deletions apply only at QUIT (RFC 1939): with some acknowledged, the
    // server hears QUIT before the program ends, and the window closes once
    // the session has. Otherwise closing ends the program at once.
    if (!m_deletion->MayCloseNow()) {
        event->ignore();
        return;
    }
    event->accept();
    SaveWindowPlacement(*this, Module().AppPath);
    std::_Exit(0);
}
