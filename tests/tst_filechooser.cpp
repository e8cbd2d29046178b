/*
 * Exercises the FFile file-and-folder chooser dialog against a small folder tree that init builds
 * fresh for each test and makes the process's current directory; cleanup checks the dialog never
 * moved that directory, restores it and resets the module settings a test changed. Tests find
 * controls by object name with Find, drive them with simulated clicks, keys and combo activations,
 * and read the outcome from Tag(): a path built from Folder and the native separator, the
 * unchanged mode tag while the dialog stays open, or an empty string after Cancel or the close
 * box. A ModalScript is set up before any action that raises a message box, so the box gets the
 * queued answer and its icon, title and text are recorded for checking.
 */
#include "app/modulestate.h"
#include "chooser/ffile.h"
#include "chooser/folderlist.h"

#include "modalscript.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {
// Expected Tag values join the folder and the name with this native separator.
const QString Sep = QDir::separator();
// The text of the box that refuses a name matching no visible file.
const QString NotFound = QStringLiteral("File non trovato...");

// The accounts, other files, a hidden account, a folder named like an account and a sub-folder.
const QStringList TreeFiles = {
    QStringLiteral("alpha.tlbx"), QStringLiteral("beta.tlbx"),  QStringLiteral("a[1].tlbx"),
    QStringLiteral("notes.txt"),  QStringLiteral("README"),     QStringLiteral(".hidden.tlbx"),
    QStringLiteral("sub/inner.tlbx"),
};
const QStringList AccountEntries = {QStringLiteral("a[1].tlbx"), QStringLiteral("alpha.tlbx"),
                                    QStringLiteral("beta.tlbx")};
// All visible files. README follows notes.txt, so the list is ordered ignoring case, although
// uppercase R would sort first by code point.
const QStringList AllEntries = {QStringLiteral("a[1].tlbx"), QStringLiteral("alpha.tlbx"),
                                QStringLiteral("beta.tlbx"), QStringLiteral("notes.txt"),
                                QStringLiteral("README")};

// Writes three bytes so the entry exists. The path is named in the failure message.
void WriteFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x\r\n");
}

// findChild by object name: null when no descendant has that name or it is not a Control.
template<typename Control>
Control *Find(const FFile &chooser, const char *name)
{
    return chooser.findChild<Control *>(QLatin1String(name));
}

// Item texts in the order the list shows them.
QStringList Entries(const QListWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    return names;
}

// The first exact match, or nullptr when the name is not listed.
QListWidgetItem *Entry(QListWidget *list, const QString &name)
{
    const QList<QListWidgetItem *> found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// Searches the whole tree, not only the top level, and returns the first match in tree order.
QTreeWidgetItem *FolderEntry(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// A real double click: press and release, then the second press that the system reports as a double click.
void DoubleClick(QWidget *viewport, const QPoint &position)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, position);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, position);
    // Releases the second press, completing the gesture the way a user's mouse would.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, position);
}

// What the combo box does when the user picks an item from its list.
void ChooseItem(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}
}

// QtTest calls init before and cleanup after each slot, so every test starts from a new tree in a
// new temporary directory.
class FileChooserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formLayout_data();
    void formLayout();
    void windowAndSettings();
    void enterAndEscPressNeitherButton();

    void pickWithMouse_data();
    void pickWithMouse();
    void typedName_data();
    void typedName();
    void volumeRootGivesSingleSeparator();
    void cancelAfterClickGivesNothing();
    void closeBoxGivesEmptyTag();

    void modes_data();
    void modes();
    void activationResetsFileType();
    void fileTypeItemsFilterTheList();

    void deletionKeys_data();
    void deletionKeys();
    void deletingVanishedFileIsReported();

    void folderListBrowses();
    void driveChange();

    void startFolder_data();
    void startFolder();

private:
    // Sets the tag before showing, because each showing reads the tag and re-reads the folder. It
    // only warns if the window is not exposed.
    std::unique_ptr<FFile> showChooser(const QString &tag, const QStringList &volumeRoots = {});
    // Clicks at the item's centre in the viewport, so selection goes through the list's own mouse
    // handling. It fails the test if the name is not listed.
    void clickEntry(FFile &chooser, const QString &name);

    // Held by pointer so init can create a new directory each time and cleanup's reset deletes it.
    std::unique_ptr<QTemporaryDir> Tree;
    // The current directory from before init, put back by cleanup.
    QString StartFolder;
    QString Folder; // the tree as the process's current directory names it
};

void FileChooserTest::init()
{
    Tree = std::make_unique<QTemporaryDir>();
    QVERIFY(Tree->isValid());
    QVERIFY(QDir(Tree->path()).mkpath(QStringLiteral("sub/deeper")));
    // A directory whose name ends in .tlbx, to check that folders are never taken for account
    // files.
    QVERIFY(QDir(Tree->path()).mkpath(QStringLiteral("folder.tlbx/inside")));
    for (const QString &file : TreeFiles)
        WriteFile(Tree->filePath(file));
    StartFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(Tree->path()));
    // Read back after setCurrent so that expected paths use the same form currentPath reports.
    Folder = QDir::currentPath();
}

void FileChooserTest::cleanup()
{
    // The chooser must never have moved the process.
    QCOMPARE(QDir::currentPath(), Folder);
    QDir::setCurrent(StartFolder);
    // Clears the two settings startFolder changes, so later tests start from the defaults.
    Module().AppPath.clear();
    Module().FilesPerUser = false;
    Tree.reset();
}

std::unique_ptr<FFile> FileChooserTest::showChooser(const QString &tag, const QStringList &volumeRoots)
{
    auto chooser = volumeRoots.isEmpty() ? std::make_unique<FFile>() : std::make_unique<FFile>(volumeRoots);
    chooser->setTag(tag);
    chooser->show();
    if (!QTest::qWaitForWindowExposed(chooser.get()))
        qWarning("chooser not exposed");
    return chooser;
}

void FileChooserTest::clickEntry(FFile &chooser, const QString &name)
{
    auto *files = Find<QListWidget>(chooser, "FileBox");
    QListWidgetItem *entry = Entry(files, name);
    QVERIFY2(entry, qPrintable(name));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(entry).center());
}

// Each row's tag is also the control's object name. Rectangles are in twips at 15 per pixel:
// Annulla's 5520, 120, 675, 375 becomes 368, 8, 45, 25.
void FileChooserTest::formLayout_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");

    QTest::newRow("Annulla") << "QPushButton" << QRect(5520, 120, 675, 375) << "Cancel";
    QTest::newRow("Ok") << "QPushButton" << QRect(4740, 120, 675, 375) << "OK";
    QTest::newRow("TipoFile") << "QComboBox" << QRect(960, 3660, 5235, 315) << "";
    QTest::newRow("NomeFile") << "QLineEdit" << QRect(960, 3300, 5235, 285) << "";
    QTest::newRow("FileBox") << "QListWidget" << QRect(3180, 540, 3015, 2700) << "";
    QTest::newRow("DirBox") << "QTreeWidget" << QRect(120, 540, 3015, 2730) << "";
    QTest::newRow("DriveBox") << "QComboBox" << QRect(900, 120, 3735, 315) << "";
    QTest::newRow("Label3") << "QLabel" << QRect(120, 3720, 795, 195) << "Tipo file";
    QTest::newRow("Label2") << "QLabel" << QRect(120, 3360, 795, 195) << "Nome file";
    QTest::newRow("Sea") << "QLabel" << QRect(60, 180, 675, 195) << "Disco";
}

void FileChooserTest::formLayout()
{
    QFETCH(QString, className);
    QFETCH(QRect, twips);
    QFETCH(QString, text);

    FFile chooser;
    // The data tag doubles as the object name to look up.
    auto *control = Find<QWidget>(chooser, QTest::currentDataTag());
    QVERIFY(control);
    QVERIFY(control->inherits(qPrintable(className)));
    // Integer division, so any twip remainder below 15 is dropped.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), text);
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
}

void FileChooserTest::windowAndSettings()
{
    FFile chooser;
    QCOMPARE(chooser.objectName(), QStringLiteral("FFile"));
    QCOMPARE(chooser.windowTitle(), QStringLiteral(" Files resources"));
    QCOMPARE(chooser.geometry(), QRect(154, 132, 418, 272));
    // Equal minimum and maximum sizes fix the dialog's size.
    QCOMPARE(chooser.minimumSize(), chooser.maximumSize());
    QVERIFY(chooser.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(chooser.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    auto *types = Find<QComboBox>(chooser, "TipoFile");
    QVERIFY(types->isEditable());
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(0), QStringLiteral("*.* > All files"));
    QCOMPARE(types->itemText(1), QStringLiteral("*.tlbx > Tallybox Account file"));

    const QFont listFont = Find<QListWidget>(chooser, "FileBox")->font();
    QCOMPARE(listFont.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(listFont.pointSizeF(), 9.75);

    // A fresh chooser shows the process's current folder, its volume listed, the root volume first.
    QCOMPARE(Find<QTreeWidget>(chooser, "DirBox")->currentItem()->data(0, FolderList::PathRole).toString(), Folder);
    auto *drives = Find<QComboBox>(chooser, "DriveBox");
    QCOMPARE(drives->itemData(0).toString(), QDir::rootPath());
    QVERIFY(drives->currentIndex() >= 0);
    QVERIFY(Find<QLineEdit>(chooser, "NomeFile")->text().isEmpty());
    QVERIFY(chooser.Tag().isEmpty());
}

void FileChooserTest::enterAndEscPressNeitherButton()
{
    ModalScript script;
    auto chooser = showChooser(SelectFileTag);
    Find<QLineEdit>(*chooser, "NomeFile")->setText(QStringLiteral("alpha.tlbx"));
    // Return, Enter and Escape on each control in turn must neither close the dialog nor change
    // its tag, and must raise no box.
    for (const char *name : {"Ok", "Annulla", "NomeFile"}) {
        auto *control = Find<QWidget>(*chooser, name);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
        QTest::keyClick(control, Qt::Key_Escape);
        QVERIFY2(chooser->isVisible(), name);
        QCOMPARE(chooser->Tag(), SelectFileTag);
    }
    QVERIFY(script.boxes().isEmpty());
    QVERIFY(script.unexpected().isEmpty());
}

void FileChooserTest::pickWithMouse_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click then OK") << false;
    QTest::newRow("double click") << true;
}

void FileChooserTest::pickWithMouse()
{
    QFETCH(bool, doubleClick);
    auto chooser = showChooser(SelectFileTag);
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    const QPoint beta = files->visualItemRect(Entry(files, QStringLiteral("beta.tlbx"))).center();
    if (doubleClick) {
        DoubleClick(files->viewport(), beta);
    } else {
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, beta);
        // A single click only copies the name into the name box. The dialog stays open until OK.
        QCOMPARE(Find<QLineEdit>(*chooser, "NomeFile")->text(), QStringLiteral("beta.tlbx"));
        QVERIFY(chooser->isVisible());
        QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    }
    QVERIFY(!chooser->isVisible());
    QCOMPARE(chooser->Tag(), Folder + Sep + "beta.tlbx");
}

// Blanks around the name are dropped. A wildcard is accepted as typed if it matches a visible
// file, and README.* matches README, which has no extension. Brackets are taken literally.
// Folders, hidden files and names matching nothing are refused.
void FileChooserTest::typedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result"); // empty: refused

    QTest::newRow("blanks around") << "  beta.tlbx  " << "beta.tlbx";
    QTest::newRow("star, as typed") << "*.tlbx" << "*.tlbx";
    QTest::newRow("question mark") << "b?ta.tlbx" << "b?ta.tlbx";
    QTest::newRow("star dot star") << "*.*" << "*.*";
    QTest::newRow("any extension, none there") << "README.*" << "README.*";
    QTest::newRow("brackets are literal") << "a[1].tlbx" << "a[1].tlbx";
    QTest::newRow("not an account file") << "notes.txt" << "notes.txt";
    QTest::newRow("file in a sub-folder") << "sub" + Sep + "inner.tlbx" << "sub" + Sep + "inner.tlbx";
    QTest::newRow("sub-folder") << "sub" << "";
    QTest::newRow("folder named like an account") << "folder.tlbx" << "";
    QTest::newRow("hidden file") << ".hidden.tlbx" << "";
    QTest::newRow("wildcard matching a hidden file only") << ".h*" << "";
    QTest::newRow("missing file") << "gamma.tlbx" << "";
    QTest::newRow("wildcard matching nothing") << "*.cfg" << "";
    QTest::newRow("brackets as a class match nothing") << "a[0-9].tlbx" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
}

void FileChooserTest::typedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, result);
    ModalScript script;
    // An answer is queued only when a refusal box is expected.
    if (result.isEmpty())
        script.pressInBox(QMessageBox::Ok);
    auto chooser = showChooser(SelectFileTag);
    auto *name = Find<QLineEdit>(*chooser, "NomeFile");
    name->setText(typed);
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);

    // Every queued answer was used, and no box appeared that had no answer waiting.
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    if (!result.isEmpty()) {
        QVERIFY(script.boxes().isEmpty());
        QVERIFY(!chooser->isVisible());
        QCOMPARE(chooser->Tag(), Folder + Sep + result);
        return;
    }
    QCOMPARE(script.boxes().size(), 1);
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(script.boxes().first().title, QStringLiteral(" Errore"));
    QCOMPARE(script.boxes().first().text, NotFound);
    QVERIFY(chooser->isVisible());
    QCOMPARE(chooser->Tag(), SelectFileTag);
    // A refused name stays in the box exactly as typed, blanks included.
    QCOMPARE(name->text(), typed);
}

void FileChooserTest::volumeRootGivesSingleSeparator()
{
    auto chooser = showChooser(SelectFileTag);
    auto *folders = Find<QTreeWidget>(*chooser, "DirBox");
    QTreeWidgetItem *root = folders->topLevelItem(0);
    QCOMPARE(root->data(0, FolderList::PathRole).toString(), QDir::rootPath());
    // Opening the root leaves only the root item in the tree.
    DoubleClick(folders->viewport(), folders->visualItemRect(root).center());
    QCOMPARE(folders->topLevelItemCount(), 1);
    QCOMPARE(folders->currentItem(), folders->topLevelItem(0));

    // Folder mode: the root itself, with no separator added.
    chooser->setTag(SelectFolderTag);
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    // In folder mode the root comes back as it is, with no separator added after it.
    QCOMPARE(chooser->Tag(), QDir::toNativeSeparators(QDir::rootPath()));

    // File mode: one separator between the root and the name.
    QTemporaryFile atRoot(QDir::rootPath() + QStringLiteral("tallybox-XXXXXX.tlbx"));
    if (!atRoot.open())
        QSKIP("the file system root is not writable here");
    const QString name = QFileInfo(atRoot.fileName()).fileName();
    chooser->setTag(SelectFileTag);
    // Showing again re-reads the folder, so the new file at the root is listed.
    chooser->show();
    clickEntry(*chooser, name);
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    // For a root of "/", the result is "/" followed directly by the file name, with no doubled
    // separator.
    QCOMPARE(chooser->Tag(), QDir::toNativeSeparators(QDir::rootPath()) + name);
}

void FileChooserTest::cancelAfterClickGivesNothing()
{
    auto chooser = showChooser(SelectFileTag);
    clickEntry(*chooser, QStringLiteral("alpha.tlbx"));
    auto *name = Find<QLineEdit>(*chooser, "NomeFile");
    QCOMPARE(name->text(), QStringLiteral("alpha.tlbx"));
    QTest::mouseClick(Find<QPushButton>(*chooser, "Annulla"), Qt::LeftButton);
    QVERIFY(!chooser->isVisible());
    // Cancel also empties the name box that the click had filled.
    QVERIFY(name->text().isEmpty());
    QCOMPARE(chooser->Tag(), QString());
}

void FileChooserTest::closeBoxGivesEmptyTag()
{
    FFile chooser;
    chooser.setTag(SelectFileTag);
    // exec runs its own event loop, so the click and the close are scheduled to run inside it.
    QTimer::singleShot(0, &chooser, [this, &chooser] {
        clickEntry(chooser, QStringLiteral("alpha.tlbx"));
        chooser.close();
    });
    // Closing through the window rejects the dialog, and the earlier click leaves no result
    // behind.
    QCOMPARE(chooser.exec(), int(QDialog::Rejected));
    QCOMPARE(chooser.Tag(), QString());
}

// Only SelectFolderTag disables the file controls and shows all files. Any other tag, even an
// unknown or empty one, acts as file mode with the account type.
void FileChooserTest::modes_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("picksFile");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QStringList>("listed");

    const QString accountType = QStringLiteral("*.tlbx > Tallybox Account file");
    QTest::newRow("file") << SelectFileTag << true << accountType << AccountEntries;
    QTest::newRow("folder") << SelectFolderTag << false << "*.* > All files" << AllEntries;
    QTest::newRow("unknown keyword") << "SELSOMETHING" << true << accountType << AccountEntries;
    QTest::newRow("empty") << "" << true << accountType << AccountEntries;
}

void FileChooserTest::modes()
{
    QFETCH(QString, tag);
    QFETCH(bool, picksFile);
    QFETCH(QString, typeText);
    QFETCH(QStringList, listed);

    auto chooser = showChooser(tag);
    for (const char *name : {"FileBox", "NomeFile", "TipoFile"})
        QCOMPARE(Find<QWidget>(*chooser, name)->isEnabled(), picksFile);
    for (const char *name : {"DirBox", "DriveBox", "Ok", "Annulla"})
        QVERIFY(Find<QWidget>(*chooser, name)->isEnabled());
    QCOMPARE(Find<QComboBox>(*chooser, "TipoFile")->currentText(), typeText);
    QCOMPARE(Entries(Find<QListWidget>(*chooser, "FileBox")), listed);

    // Whatever the name box holds, folder mode answers with the folder.
    Find<QLineEdit>(*chooser, "NomeFile")->setText(QStringLiteral("alpha.tlbx"));
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    QVERIFY(!chooser->isVisible());
    // Folder mode gives the folder with a trailing separator, for example Folder + "/", and
    // ignores the name box.
    QCOMPARE(chooser->Tag(), Folder + Sep + (picksFile ? QStringLiteral("alpha.tlbx") : QString()));
}

void FileChooserTest::activationResetsFileType()
{
    auto chooser = showChooser(SelectFolderTag);
    auto *types = Find<QComboBox>(*chooser, "TipoFile");
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    // Hidden so that the next show is a new activation.
    chooser->hide();

    // Each showing re-reads the folder and puts an item back over whatever the type box held.
    WriteFile(Folder + "/gamma.tlbx");
    types->setEditText(QStringLiteral("*.txt > typed"));
    chooser->setTag(SelectFileTag);
    chooser->show();
    QVERIFY(files->isEnabled());
    QCOMPARE(types->currentText(), QStringLiteral("*.tlbx > Tallybox Account file"));
    // gamma.tlbx sorts after beta.tlbx, so it comes last.
    QCOMPARE(Entries(files), AccountEntries + QStringList{QStringLiteral("gamma.tlbx")});
    chooser->hide();

    chooser->setTag(SelectFolderTag);
    chooser->show();
    QVERIFY(!files->isEnabled());
    QCOMPARE(types->currentText(), QStringLiteral("*.* > All files"));
}

void FileChooserTest::fileTypeItemsFilterTheList()
{
    auto chooser = showChooser(SelectFileTag);
    auto *types = Find<QComboBox>(*chooser, "TipoFile");
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    QCOMPARE(Entries(files), AccountEntries);

    ChooseItem(types, 0);
    QCOMPARE(Entries(files), AllEntries);

    // A typed pattern is not applied, nor kept as a new item.
    types->setFocus();
    types->lineEdit()->selectAll();
    QTest::keyClicks(types->lineEdit(), QStringLiteral("*.tlbx"));
    // Return and then moving focus away neither filter the list nor add the typed text as a third
    // item, even though the box is editable.
    QTest::keyClick(types->lineEdit(), Qt::Key_Return);
    Find<QLineEdit>(*chooser, "NomeFile")->setFocus();
    QCOMPARE(types->currentText(), QStringLiteral("*.tlbx"));
    QCOMPARE(Entries(files), AllEntries);
    QCOMPARE(types->count(), 2);

    ChooseItem(types, 1);
    QCOMPARE(Entries(files), AccountEntries);

    // The all-files item makes any existing file a valid answer.
    ChooseItem(types, 0);
    clickEntry(*chooser, QStringLiteral("README"));
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    QCOMPARE(chooser->Tag(), Folder + Sep + "README");
}

void FileChooserTest::deletionKeys_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("selectEntry");
    QTest::addColumn<int>("key");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("deleted");

    // An empty folder means the top folder of the tree.
    const QString here;
    const QString alpha = QStringLiteral("alpha.tlbx");
    const int backspace = Qt::Key_Backspace;
    // Backspace asks only when an entry is selected. The Delete key neither asks nor deletes.
    QTest::newRow("backspace, nothing selected") << here << alpha << false << backspace << QMessageBox::Yes << false
                                                 << false;
    QTest::newRow("backspace, answered no") << here << alpha << true << backspace << QMessageBox::No << true << false;
    QTest::newRow("backspace, answered yes") << here << alpha << true << backspace << QMessageBox::Yes << true << true;
    QTest::newRow("backspace in a sub-folder, answered yes")
        << "sub" << "inner.tlbx" << true << backspace << QMessageBox::Yes << true << true;
    QTest::newRow("delete key") << here << alpha << true << int(Qt::Key_Delete) << QMessageBox::Yes << false << false;
}

void FileChooserTest::deletionKeys()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(bool, selectEntry);
    QFETCH(int, key);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(bool, deleted);

    ModalScript script;
    if (asked)
        script.pressInBox(answer);
    auto chooser = showChooser(SelectFileTag);
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    auto *name = Find<QLineEdit>(*chooser, "NomeFile");
    if (!folder.isEmpty()) {
        auto *folders = Find<QTreeWidget>(*chooser, "DirBox");
        // Opens the sub-folder with a double click first, so the deletion happens there.
        DoubleClick(folders->viewport(), folders->visualItemRect(FolderEntry(folders, folder)).center());
    }
    if (selectEntry)
        clickEntry(*chooser, file);
    // The click has put the file's name in the name box, and deleting must leave it unchanged.
    const QString nameBefore = name->text();
    QTest::keyClick(files, Qt::Key(key));

    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxes().size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(script.boxes().first().icon, QMessageBox::Information);
        QCOMPARE(script.boxes().first().title, QStringLiteral(" Eliminazione"));
        QCOMPARE(script.boxes().first().text, QStringLiteral("Desideri eliminare questo file?"));
    }
    // Folder + '/' + an empty folder still names the top folder, because QDir tidies the path.
    QCOMPARE(QFile::exists(QDir(Folder + '/' + folder).filePath(file)), !deleted);
    QCOMPARE(Entries(files).contains(file), !deleted);
    QCOMPARE(name->text(), nameBefore);
    QVERIFY(chooser->isVisible());

    if (deleted) {
        // The name box still names the deleted file, and OK refuses it.
        script.pressInBox(QMessageBox::Ok);
        QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
        QVERIFY(script.finished());
        QVERIFY(script.unexpected().isEmpty());
        // The record keeps every box: the confirmation, then the refusal.
        QCOMPARE(script.boxes().size(), 2);
        QCOMPARE(script.boxes().last().text, NotFound);
        QVERIFY(chooser->isVisible());
    }
}

void FileChooserTest::deletingVanishedFileIsReported()
{
    ModalScript script;
    // Answers are used in order: Yes to the confirmation, then Ok to the error box.
    script.pressInBox(QMessageBox::Yes).pressInBox(QMessageBox::Ok);
    auto chooser = showChooser(SelectFileTag);
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    clickEntry(*chooser, QStringLiteral("alpha.tlbx"));
    // The file is removed behind the chooser's back after it has been selected.
    QVERIFY(QFile::remove(Folder + "/alpha.tlbx"));
    QTest::keyClick(files, Qt::Key_Backspace);

    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxes().size(), 2);
    QCOMPARE(script.boxes().at(1).icon, QMessageBox::Critical);
    QCOMPARE(script.boxes().at(1).title, QStringLiteral(" Errore"));
    QCOMPARE(script.boxes().at(1).text, QStringLiteral("Impossibile eliminare il file..."));
    // The entry is dropped even though the deletion failed.
    QVERIFY(!Entries(files).contains(QStringLiteral("alpha.tlbx")));

    // Still usable afterwards.
    QVERIFY(chooser->isVisible());
    clickEntry(*chooser, QStringLiteral("beta.tlbx"));
    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    QCOMPARE(chooser->Tag(), Folder + Sep + "beta.tlbx");
}

void FileChooserTest::folderListBrowses()
{
    ModalScript script;
    auto chooser = showChooser(SelectFolderTag);
    auto *folders = Find<QTreeWidget>(*chooser, "DirBox");
    auto *files = Find<QListWidget>(*chooser, "FileBox");

    // The ancestors from the root down, each inside the one before, then the sub-folders.
    QStringList chain;
    // Walks first children from the root down to the current item. This works because only the
    // chain of ancestors is expanded, each holding the next as child 0.
    for (QTreeWidgetItem *entry = folders->topLevelItem(0); entry; entry = entry->child(0)) {
        chain << entry->data(0, FolderList::PathRole).toString();
        if (entry == folders->currentItem())
            break;
    }
    QCOMPARE(folders->topLevelItemCount(), 1);
    QCOMPARE(chain.first(), QDir::rootPath());
    QCOMPARE(chain.last(), Folder);
    for (qsizetype step = 1; step < chain.size(); ++step)
        QCOMPARE(QFileInfo(chain.at(step)).path(), chain.at(step - 1));
    QTreeWidgetItem *current = folders->currentItem();
    // The visible sub-folders are folder.tlbx and sub, in name order.
    QCOMPARE(current->childCount(), 2);
    QCOMPARE(current->child(0)->text(0), QStringLiteral("folder.tlbx"));
    QCOMPARE(current->child(1)->text(0), QStringLiteral("sub"));

    // A single click only selects; opening moves both lists.
    QTreeWidgetItem *sub = FolderEntry(folders, QStringLiteral("sub"));
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(sub).center());
    QCOMPARE(folders->currentItem(), sub);
    QCOMPARE(Entries(files), AllEntries);
    DoubleClick(folders->viewport(), folders->visualItemRect(sub).center());
    // Opening sub lists its file and shows its own sub-folder, deeper.
    QCOMPARE(Entries(files), QStringList{QStringLiteral("inner.tlbx")});
    QCOMPARE(folders->currentItem()->text(0), QStringLiteral("sub"));
    QCOMPARE(folders->currentItem()->child(0)->text(0), QStringLiteral("deeper"));

    // Enter opens an ancestor.
    folders->setCurrentItem(FolderEntry(folders, QFileInfo(Folder).fileName()));
    QTest::keyClick(folders, Qt::Key_Return);
    QCOMPARE(Entries(files), AllEntries);
    QVERIFY(chooser->isVisible());

    // A folder that vanished after the list was drawn is reported and dropped from the list.
    DoubleClick(folders->viewport(), folders->visualItemRect(FolderEntry(folders, QStringLiteral("sub"))).center());
    QTreeWidgetItem *deeper = FolderEntry(folders, QStringLiteral("deeper"));
    QVERIFY(deeper);
    // Removed on disk after the tree has drawn it.
    QVERIFY(QDir(Folder).rmdir(QStringLiteral("sub/deeper")));
    QVERIFY(script.boxes().isEmpty());
    script.pressInBox(QMessageBox::Ok);
    DoubleClick(folders->viewport(), folders->visualItemRect(deeper).center());
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxes().size(), 1);
    QCOMPARE(script.boxes().first().text, QStringLiteral("Cartella non disponibile..."));
    QVERIFY(!FolderEntry(folders, QStringLiteral("deeper")));
    // The file list stays on sub, because the failed open changed nothing.
    QCOMPARE(Entries(files), QStringList{QStringLiteral("inner.tlbx")});

    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    // A folder result ends with a separator, here Folder + "/sub/".
    QCOMPARE(chooser->Tag(), Folder + Sep + "sub" + Sep);
}

void FileChooserTest::driveChange()
{
    ModalScript script;
    const QString volume = Folder + "/sub";
    const QString gone = Folder + "/gone";
    // Three volume roots: the real root, Folder/sub posing as a volume, and a path that does not
    // exist.
    auto chooser = showChooser(SelectFolderTag, {QDir::rootPath(), volume, gone});
    auto *drives = Find<QComboBox>(*chooser, "DriveBox");
    auto *folders = Find<QTreeWidget>(*chooser, "DirBox");
    auto *files = Find<QListWidget>(*chooser, "FileBox");
    const auto shownFolder = [folders] { return folders->currentItem()->data(0, FolderList::PathRole).toString(); };
    QCOMPARE(drives->count(), 3);
    // Folder lies under the root, so the first volume is selected.
    QCOMPARE(drives->currentIndex(), 0);

    // Another volume opens on its root.
    ChooseItem(drives, 1);
    QCOMPARE(shownFolder(), volume);
    QCOMPARE(Entries(files), QStringList{QStringLiteral("inner.tlbx")});

    // Browsing out of it shows the volume that now holds the folder.
    folders->setCurrentItem(FolderEntry(folders, QFileInfo(Folder).fileName()));
    QTest::keyClick(folders, Qt::Key_Return);
    // Folder is not under Folder/sub, so the combo moves back to the root volume.
    QCOMPARE(drives->currentIndex(), 0);

    // Choosing the volume already shown leaves the folder alone.
    DoubleClick(folders->viewport(),
                folders->visualItemRect(FolderEntry(folders, QStringLiteral("folder.tlbx"))).center());
    ChooseItem(drives, 0);
    QCOMPARE(shownFolder(), Folder + "/folder.tlbx");

    // The process's own volume opens on the process's current folder, not on its root.
    ChooseItem(drives, 1);
    ChooseItem(drives, 0);
    // Leaving and coming back makes the root volume reopen on the current directory, Folder, and
    // not on "/".
    QCOMPARE(shownFolder(), Folder);
    QCOMPARE(Entries(files), AllEntries);
    QVERIFY(script.boxes().isEmpty());

    // A volume that cannot be read leaves both lists where they were.
    script.pressInBox(QMessageBox::Ok);
    ChooseItem(drives, 2);
    QVERIFY(script.finished());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(script.boxes().size(), 1);
    QCOMPARE(script.boxes().first().title, QStringLiteral(" Errore"));
    QCOMPARE(script.boxes().first().text, QStringLiteral("Periferica non disponibile..."));
    // The combo keeps the unreadable volume selected, although both lists stay where they were.
    QCOMPARE(drives->currentIndex(), 2);
    QCOMPARE(shownFolder(), Folder);
    QCOMPARE(Entries(files), AllEntries);

    QTest::mouseClick(Find<QPushButton>(*chooser, "Ok"), Qt::LeftButton);
    QCOMPARE(chooser->Tag(), Folder + Sep);
}

void FileChooserTest::startFolder_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<QStringList>("listed");
    // With FilesPerUser off, the chooser starts in the current folder. With it on, it starts in
    // AppPath, here the sub folder.
    QTest::newRow("files beside the program: the current folder") << false << AccountEntries;
    QTest::newRow("files in the user's folder: that folder") << true << QStringList{"inner.tlbx"};
}

void FileChooserTest::startFolder()
{
    QFETCH(bool, perUser);
    QFETCH(QStringList, listed);
    // AppPath ends in a separator, as a folder prefix. cleanup clears it and FilesPerUser again.
    Module().AppPath = Folder + Sep + "sub" + Sep;
    Module().FilesPerUser = perUser;

    auto chooser = showChooser(SelectFileTag);
    QCOMPARE(Entries(Find<QListWidget>(*chooser, "FileBox")), listed);
}

QTEST_MAIN(FileChooserTest)
#include "tst_filechooser.moc"
