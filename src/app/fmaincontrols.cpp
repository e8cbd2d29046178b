// Builds the main window's controls at their design places (twips).
#include "app/fmain.h"

#include "app/designfont.h"
#include "app/imagelist.h"
#include "app/padlockimage.h"
#include "app/messagelistview.h"
#include "app/statuslights.h"
#include "app/storagebox.h"
#include "app/twips.h"
#include "session/mailsocket.h"
#include "session/messageimages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Small Fonts at 6.75 design points, grown with the desktop size like every DesignFont.
QFont SmallFonts()
{
    return DesignFont(QStringLiteral("Small Fonts"), 6.75);
}

// Like Ricezione, the header fields only hold the latest fetch's values in a
// frame that is never shown; a line edit would lay out every header of a
// check, at a cost that rivalled the whole exchange with the server.
StorageBox *HeaderFieldBox(QWidget *parent)
{
    auto *box = new StorageBox(parent);
    box->setFont(SmallFonts());
    return box;
}

// Left edges in twips of the six status lights, by Led index. All of them share top 420 and size
// 135 × 195.
constexpr int LedLefts[] = {1440, 1620, 1800, 1980, 2160, 2400};

} // namespace

// Parents the control, sets its geometry from twips and appends it to m_controls. That list's
// order is what Controls() reports and what the layout captures in Load. A control added without
// Place or an explicit append is not scaled.
template <typename T>
T *FMain::Place(T *control, QWidget *container, int left, int top, int width, int height)
{
    control->setParent(container);
    control->setGeometry(TwipsRect(left, top, width, height));
    m_controls.append(control);
    return control;
}

void FMain::BuildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // Read-only, with no wrapping and both scroll bars always shown, so long lines stay whole and
    // can be scrolled to.
    RicezionePrincipale = Place(new QPlainTextEdit, client, 120, 2700, 10875, 3195);
    RicezionePrincipale->setReadOnly(true);
    RicezionePrincipale->setLineWrapMode(QPlainTextEdit::NoWrap);
    RicezionePrincipale->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RicezionePrincipale->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    cmdHelp = Place(new QPushButton(QStringLiteral("Help")), client, 10080, 1320, 795, 210);

    Ricezione = Place(new StorageBox, client, 3480, 1500, 735, 495);
    Ricezione->hide();

    // Hidden along with its children. The children's places are twips relative to Frame1, not to
    // the client area.
    Frame1 = Place(new QGroupBox, client, 2280, 1440, 1155, 975);
    Frame1->hide();
    chkAttach = Place(new QCheckBox, Frame1, 420, 420, 195, 210);
    chkAttach->hide();
    FromField = Place(HeaderFieldBox(Frame1), Frame1, 720, 180, 315, 255);
    ToField = Place(HeaderFieldBox(Frame1), Frame1, 720, 420, 315, 255);
    SubjectField = Place(HeaderFieldBox(Frame1), Frame1, 720, 660, 315, 255);
    const QStringList captions = {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Subject")};
    // Label tops step by 240 twips (180, 420, 660), matching the three header fields.
    for (int i = 0; i < captions.size(); ++i)
        Label1.append(Place(new QLabel(captions.at(i)), Frame1, 60, 180 + 240 * i, 615, 195));

    // Starts disabled, which leaves Cancella inside it unusable until Bottoni is enabled.
    Bottoni = Place(new QGroupBox, client, 9960, 600, 1035, 615);
    Bottoni->setEnabled(false);
    Cancella = Place(new QPushButton(QStringLiteral("&Cancella")), Bottoni, 120, 240, 795, 255);

    ListaMessaggi = Place(new QListWidget, client, 3480, 2040, 1215, 270);
    ListaMessaggi->hide();
    ListaMessaggi->setEnabled(false);

    // Look and Quit share one place. Quit starts hidden, so Look shows first.
    Look = Place(new QPushButton(QStringLiteral("&Controlla")), client, 60, 120, 1335, 495);
    Quit = Place(new QPushButton(QStringLiteral("&Esci")), client, 60, 120, 1335, 495);
    Quit->hide();

    // Timers are not widgets, so they are appended directly rather than through Place. LedTimer
    // fires every 50 ms. TimeOut fires after 30000 ms, which is 30 s.
    LedTimer = new QTimer(this);
    LedTimer->setInterval(50);
    m_controls.append(LedTimer);
    TimeOut = new QTimer(this);
    TimeOut->setInterval(30000);
    m_controls.append(TimeOut);

    // One icon for each image of MessageListImages, in that order.
    iList = new ImageList(this);
    for (const QPixmap &image : MessageListImages())
        iList->ListImages.append(QIcon(image));
    m_controls.append(iList);

    // Sorting stays off, so a row's position stays its message number minus one; Deletion relies
    // on this.
    lvMessaggi = Place(new MessageListView, client, 120, 660, 9795, 1995);
    lvMessaggi->setRootIsDecorated(false);
    lvMessaggi->setUniformRowHeights(true);
    lvMessaggi->setSortingEnabled(false);
    lvMessaggi->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMessaggi->setHeaderLabels({QStringLiteral("Len"), QStringLiteral("From"), QStringLiteral("To"),
                                 QStringLiteral("Subject")});
    // Widths in twips, converted by DesignPixels: Len 800, From 2500, To 2500, Subject 3500.
    const int columnTwips[] = {800, 2500, 2500, 3500};
    for (int column = 0; column < 4; ++column)
        lvMessaggi->setColumnWidth(column, DesignPixels(columnTwips[column]));

    // Each light takes its starting colour from its index. FMain ties Led(4) to LedTimer.
    for (int i = 0; i < 6; ++i)
        Led.append(Place(new LedShape(LedStartColor(i)), client, LedLefts[i], 420, 135, 195));
    Lucchetto = Place(new QLabel, client, 2640, 420, 195, 195);
    Lucchetto->setObjectName(QStringLiteral("Lucchetto"));
    Lucchetto->setPixmap(PadlockImage());
    // Scaled so the padlock fills its 195 × 195 twip box at any design scale.
    Lucchetto->setScaledContents(true);
    Lucchetto->setToolTip(QStringLiteral("Connessione cifrata"));
    Lucchetto->hide();

    Info = Place(new QLabel(QStringLiteral(" Account attivo: default (principale)")), client, 1440, 120, 9555, 255);
    Info->setFrameStyle(QFrame::Box | QFrame::Plain);
    // It names the account by its file.
    Info->setTextFormat(Qt::PlainText);

    // Not a widget: appended so that it still belongs to the collection.
    mailSocket = new MailSocket(this);
    m_controls.append(mailSocket);

    // Object names are given after construction in one table, matching the member names except
    // mailSocket's "MailSocket". Label1 and Led get indexed names such as "Label1(2)" and
    // "Led(5)".
    const struct {
        QObject *control;
        const char *name;
    } names[] = {
        {RicezionePrincipale, "RicezionePrincipale"}, {cmdHelp, "cmdHelp"}, {Ricezione, "Ricezione"},
        {Frame1, "Frame1"}, {chkAttach, "chkAttach"}, {FromField, "FromField"}, {ToField, "ToField"},
        {SubjectField, "SubjectField"}, {Bottoni, "Bottoni"}, {Cancella, "Cancella"},
        {ListaMessaggi, "ListaMessaggi"}, {Look, "Look"}, {Quit, "Quit"}, {LedTimer, "LedTimer"},
        {TimeOut, "TimeOut"}, {iList, "iList"}, {lvMessaggi, "lvMessaggi"}, {Info, "Info"},
        {mailSocket, "MailSocket"},
    };
    for (const auto &entry : names)
        entry.control->setObjectName(QLatin1String(entry.name));
    for (int i = 0; i < Label1.size(); ++i)
        Label1.at(i)->setObjectName(QStringLiteral("Label1(%1)").arg(i));
    for (int i = 0; i < Led.size(); ++i)
        Led.at(i)->setObjectName(QStringLiteral("Led(%1)").arg(i));
}

void FMain::BuildMenu()
{
    MAccount = menuBar()->addMenu(QStringLiteral("&Account"));
    MAccount->setObjectName(QStringLiteral("MAccount"));
    MSetup = MAccount->addAction(QStringLiteral("&Setup"));
    MSetup->setObjectName(QStringLiteral("MSetup"));
    Mselect = MAccount->addAction(QStringLiteral("S&eleziona account"));
    Mselect->setObjectName(QStringLiteral("Mselect"));
    MNew = MAccount->addAction(QStringLiteral("&Nuovo account"));
    MNew->setObjectName(QStringLiteral("MNew"));
    MModifica = MAccount->addAction(QStringLiteral("&Modifica account..."));
    MModifica->setObjectName(QStringLiteral("MModifica"));
    // Per account: where the active account's password is kept.
    MPortachiavi = MAccount->addAction(QStringLiteral("Conserva la password nel &portachiavi"));
    MPortachiavi->setObjectName(QStringLiteral("MPortachiavi"));
    // Its tick is set by ShowPasswordPlace each time the Account menu is about to show.
    MPortachiavi->setCheckable(true);
    MAccesso = MAccount->addAction(QStringLiteral("Accesso &OAuth2..."));
    MAccesso->setObjectName(QStringLiteral("MAccesso"));
    // Menus and actions follow the controls in m_controls, in menu order.
    m_controls << MAccount << MSetup << Mselect << MNew << MModifica << MPortachiavi << MAccesso;

    MOpzioni = menuBar()->addMenu(QStringLiteral("&Opzioni"));
    MOpzioni->setObjectName(QStringLiteral("MOpzioni"));
    MAutomatico = MOpzioni->addAction(QStringLiteral("Controllo &automatico"));
    MAutomatico->setObjectName(QStringLiteral("MAutomatico"));
    // MAutomatico and, below, MAvvio are the checkable options of this menu.
    MAutomatico->setCheckable(true);
    MIntervallo = MOpzioni->addAction(QStringLiteral("&Intervallo..."));
    MIntervallo->setObjectName(QStringLiteral("MIntervallo"));
    MControllati = MOpzioni->addAction(QStringLiteral("Account &controllati..."));
    MControllati->setObjectName(QStringLiteral("MControllati"));
    MAvvio = MOpzioni->addAction(QStringLiteral("A&vvia all'accesso"));
    MAvvio->setObjectName(QStringLiteral("MAvvio"));
    MAvvio->setCheckable(true);
    m_controls << MOpzioni << MAutomatico << MIntervallo << MControllati << MAvvio;
}
