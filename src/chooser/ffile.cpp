/*
 * A modal chooser that lists drives, folders and files and hands its answer back through Tag.
 * DirBox drives the rest: each pathChanged fills FileBox with the new folder and selects that
 * folder's volume in DriveBox. The file type combo's pattern filters FileBox, and a selection
 * copies its name into NomeFile. Form_Activate reads Tag whenever the program shows the dialog and
 * switches between file and folder mode. Ok_Click checks the choice and writes the full path or
 * folder into Tag; every way out without a choice clears it.
 */
#include "chooser/ffile.h"

#include "app/filefolders.h"
#include "app/messageboxes.h"
#include "app/texthelpers.h"
#include "app/designfont.h"
#include "app/twips.h"
#include "chooser/filelist.h"
#include "app/filesearch.h"
#include "chooser/folderlist.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The text before '>' is the pattern; the indices must match the two constants below.
const QStringList FileTypes = {
    QStringLiteral("*.* > All files"),
    QStringLiteral("*.tlbx > Tallybox Account file"),
};
constexpr int AllFilesType = 0;
constexpr int AccountFilesType = 1;

// Names and places a control and returns it, so creation, placement and assignment fit on one
// line.
template<typename Control>
Control *Place(Control *control, const char *name, const QRect &place)
{
    control->setObjectName(QLatin1String(name));
    control->setGeometry(place);
    return control;
}

QPushButton *PlainButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    // Enter must not press a button that merely has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
}

FFile::FFile(QWidget *parent)
    : FFile(VolumeList::MountedRoots(), parent)
{
}

FFile::FFile(const QStringList &volumeRoots, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , Volumes(volumeRoots)
{
    setObjectName(QStringLiteral("FFile"));
    setWindowTitle(QStringLiteral(" Files resources"));
    setGeometry(TwipsRect(2310, 1980, 6270, 4080));
    // The dialog cannot be resized: every control has a fixed place.
    setFixedSize(size());

    Annulla = Place(PlainButton(QStringLiteral("Cancel"), this), "Annulla", TwipsRect(5520, 120, 675, 375));
    Ok = Place(PlainButton(QStringLiteral("OK"), this), "Ok", TwipsRect(4740, 120, 675, 375));

    TipoFile = Place(new QComboBox(this), "TipoFile", TwipsRect(960, 3660, 5235, 315));
    TipoFile->setEditable(true);
    // Only choosing an item applies a pattern: typed text is neither added nor completed.
    TipoFile->setInsertPolicy(QComboBox::NoInsert);
    TipoFile->setCompleter(nullptr);
    TipoFile->addItems(FileTypes);

    NomeFile = Place(new QLineEdit(this), "NomeFile", TwipsRect(960, 3300, 5235, 285));

    FileBox = Place(new FileList(this), "FileBox", TwipsRect(3180, 540, 3015, 2700));
    FileBox->setFont(DesignFont(QStringLiteral("MS Sans Serif"), 9.75));

    DirBox = Place(new FolderList(this), "DirBox", TwipsRect(120, 540, 3015, 2730));

    DriveBox = Place(new QComboBox(this), "DriveBox", TwipsRect(900, 120, 3735, 315));
    // Each item's data holds its root, which DriveBox_Change reads and DirBox_Change looks up with
    // findData.
    for (const QString &root : Volumes.roots())
        DriveBox->addItem(Volumes.labelOf(root), root);

    Place(new QLabel(QStringLiteral("Tipo file"), this), "Label3", TwipsRect(120, 3720, 795, 195));
    Place(new QLabel(QStringLiteral("Nome file"), this), "Label2", TwipsRect(120, 3360, 795, 195));
    Place(new QLabel(QStringLiteral("Disco"), this), "Sea", TwipsRect(60, 180, 675, 195));
    // Screen readers name each control after its label, or what it shows.
    TipoFile->setAccessibleName(QStringLiteral("Tipo file"));
    TipoFile->lineEdit()->setAccessibleName(QStringLiteral("Tipo file"));
    NomeFile->setAccessibleName(QStringLiteral("Nome file"));
    DriveBox->setAccessibleName(QStringLiteral("Disco"));
    FileBox->setAccessibleName(QStringLiteral("File"));
    DirBox->setAccessibleName(QStringLiteral("Cartelle"));

    connect(Annulla, &QPushButton::clicked, this, &FFile::Annulla_Click);
    connect(Ok, &QPushButton::clicked, this, &FFile::Ok_Click);
    // activated fires only for an item the user picks, not for typed text.
    connect(TipoFile, &QComboBox::activated, this, &FFile::TipoFile_Click);
    connect(FileBox, &QListWidget::itemSelectionChanged, this, &FFile::FileBox_Click);
    // Both are needed: clicking the entry that is already selected changes no selection but must
    // copy its name again.
    connect(FileBox, &QListWidget::itemClicked, this, &FFile::FileBox_Click);
    connect(FileBox, &QListWidget::itemDoubleClicked, this, &FFile::Ok_Click);
    // Backspace on the list asks to delete the selected file.
    connect(FileBox, &FileList::backspacePressed, this, &FFile::FileBox_KeyPress);
    connect(DirBox, &FolderList::pathChanged, this, &FFile::DirBox_Change);
    connect(DirBox, &FolderList::openRequested, this, &FFile::DirBox_Open);
    connect(DriveBox, &QComboBox::activated, this, &FFile::DriveBox_Change);

    // The root only when the folder to start in is gone.
    if (!DirBox->setPath(ChooserStartFolder()))
        DirBox->setPath(QDir::rootPath());
}

void FFile::reject()
{
    // Covers the close box and Annulla alike.
    setTag(QString());
    QDialog::reject();
}

void FFile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised; only the
    // program's own show re-reads Tag.
    if (!event->spontaneous())
        Form_Activate();
}

void FFile::keyPressEvent(QKeyEvent *event)
{
    // Esc is no way out of this dialog.
    if (event->matches(QKeySequence::Cancel))
        return;
    QDialog::keyPressEvent(event);
}

void FFile::Form_Activate()
{
    // Any Tag other than the folder keyword picks a file.
    const bool pickFolder = TagText == SelectFolderTag;
    // In folder mode the file controls are disabled and the list shows all files.
    FileBox->setEnabled(!pickFolder);
    NomeFile->setEnabled(!pickFolder);
    TipoFile->setEnabled(!pickFolder);
    // Applying the type re-reads the file list's folder.
    applyFileType(pickFolder ? AllFilesType : AccountFilesType);
}

void FFile::applyFileType(int index)
{
    TipoFile->setCurrentIndex(index);
    // The combo is editable and may hold typed text, which TipoFile_Click would otherwise read.
    TipoFile->setEditText(TipoFile->itemText(index));
    TipoFile_Click();
}

void FFile::DriveBox_Change(int index)
{
    const QString root = DriveBox->itemData(index).toString();
    // Picking the drive already shown leaves the current folder as it is.
    if (root == Volumes.rootOf(DirBox->path()))
        return;
    if (!DirBox->setPath(Volumes.currentFolderOf(root)))
        ShowError(this, QStringLiteral("Periferica non disponibile..."));
}

void FFile::DirBox_Change(const QString &folder)
{
    FileBox->setPath(folder);
    // findData gives -1 when no listed root holds the folder, which leaves the drive box with no
    // selection.
    DriveBox->setCurrentIndex(DriveBox->findData(Volumes.rootOf(folder)));
}

void FFile::DirBox_Open(const QString &folder)
{
    // Success emits pathChanged, and DirBox_Change follows the new folder.
    if (DirBox->setPath(folder))
        return;
    // The folder went away or became unreadable after the list was drawn.
    DirBox->refresh();
    ShowError(this, QStringLiteral("Cartella non disponibile..."));
}

void FFile::TipoFile_Click()
{
    // For item 1, the text before '>' trimmed gives "*.tlbx"; typed text without '>' is used
    // whole.
    FileBox->setPattern(TrimBlanks(TipoFile->currentText().section(u'>', 0, 0)));
}

void FFile::FileBox_Click()
{
    const QString name = FileBox->selectedName();
    if (!name.isEmpty())
        NomeFile->setText(name);
}

void FFile::FileBox_KeyPress()
{
    const QString name = FileBox->selectedName();
    if (name.isEmpty())
        return;
    if (!AskQuestion(this, QStringLiteral("Desideri eliminare questo file?"), QStringLiteral(" Eliminazione")))
        return;
    // The list is re-read whether or not the file could be removed.
    const bool removed = QFile::remove(chosenFolder() + name);
    FileBox->refresh();
    if (!removed)
        ShowError(this, QStringLiteral("Impossibile eliminare il file..."));
}

void FFile::Ok_Click()
{
    const QString folder = chosenFolder();
    // In folder mode the name box is ignored and Tag gets the folder with its trailing separator.
    if (TagText == SelectFolderTag) {
        setTag(folder);
        accept();
        return;
    }
    const QString name = TrimBlanks(NomeFile->text());
    // The trimmed name must be a normal file in the list's folder; otherwise the dialog stays
    // open.
    if (name.isEmpty() || !NormalFileExists(folder + name)) {
        QApplication::beep();
        ShowError(this, QStringLiteral("File non trovato..."));
        return;
    }
    setTag(folder + name);
    accept();
}

void FFile::Annulla_Click()
{
    // The name is cleared and reject also clears Tag.
    NomeFile->clear();
    reject();
}

QString FFile::chosenFolder() const
{
    // Native separators and a trailing separator, so folder + name forms the full path.
    return EnsureBackslash(QDir::toNativeSeparators(FileBox->path()));
}
