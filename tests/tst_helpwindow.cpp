/*
 * Tests the lookup and display of the help guide. FindHelpDocument searches a list of folders in
 * order, and ShowHelp either opens a non-modal HelpWindow as a child of the owner widget or
 * reports the missing guide in a message box. init gives each test fresh "first" and "second"
 * folders in a temporary directory and a fresh owner. cleanup destroys the owner, and any help
 * window under it, before the folders. openHelp calls ShowHelp, finds the window among the owner's
 * children and waits until it is active, so that key clicks reach it. The last test reads the
 * guide kept in the source tree and checks that it names every caption the main window offers.
 */
#include "app/helpwindow.h"

#include "app/fmain.h"
#include "filebytes.h"
#include "modalscript.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// The guide holds a two-byte UTF-8 sequence, so the display test can tell whether the file was
// read as UTF-8. It also holds "Controlla" twice, so the search test has two places to find.
const QByteArray Document = "TALLYBOX 2.0 - GUIDA\n\nPremere \xc3\xa8 \"Controlla\".\nControlla ancora.\n";

// A caption as the guide writes it: no mnemonic mark, no key after a tab, one blank between words.
QString AsWritten(QString text)
{
    // Keeps only what comes before the first tab: "Apri\tCtrl+O" becomes "Apri".
    text = text.section(u'\t', 0, 0);
    // "&&" is a literal ampersand in a Qt caption. It is parked as \x01 while the single mnemonic
    // marks are removed, then put back: "Salva && &Esci" gives "Salva \x01 Esci", then "Salva &
    // Esci".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    return text.simplified();
}

// The commands the main window offers: its buttons, its menus and the actions
// of its context menus; the accounts' own entries are names, not commands.
QStringList WindowCommands(const FMain &window)
{
    // The four push buttons come first, then each menu bar entry's caption, then every item in
    // those menus and in the context menu, then the window's own actions.
    QStringList commands;
    for (const QPushButton *button : {window.Look, window.Quit, window.Cancella, window.cmdHelp})
        commands << AsWritten(button->text());
    QList<const QMenu *> menus;
    for (const QAction *entry : window.menuBar()->actions()) {
        commands << AsWritten(entry->text());
        // Each top-level entry's menu is kept so that its items can be walked after the menu bar.
        menus << entry->menu();
    }
    // The context menu is looked up by its object name and walked together with the menu bar's
    // menus.
    menus << window.findChild<QMenu *>("MenuMessaggio");
    for (const QMenu *menu : std::as_const(menus)) {
        for (const QAction *entry : menu->actions()) {
            // Separators carry no caption, so the guide is not searched for them.
            if (!entry->isSeparator())
                commands << AsWritten(entry->text());
        }
    }
    for (const QAction *entry : window.actions())
        commands << AsWritten(entry->text());
    return commands;
}

QString SelectedIn(const HelpWindow &window)
{
    // Returns the text the last find left selected in the view named "Testo".
    return window.findChild<QPlainTextEdit *>("Testo")->textCursor().selectedText();
}
} // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void documentIsLookedForInOrder_data();
    void documentIsLookedForInOrder();
    void showsTheDocumentReadOnly();
    void secondRequestRaisesTheOpenWindow();
    void escCloses();
    void ctrlFFindsAndGoesRound();
    void absentDocumentIsReported();
    void shippedGuideNamesEveryCommand();

private:
    // The order of this list is the search order: "first" plays the place beside the program and
    // "second" the data folder, as the data rows name them.
    QStringList folders() const { return {scratch->filePath("first"), scratch->filePath("second")}; }
    HelpWindow *openHelp();

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QWidget> owner;
};

void HelpWindowTest::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    // Both folders exist before every test; each test adds only the guide, or a folder with the
    // guide's name.
    QVERIFY(QDir(scratch->path()).mkdir("first") && QDir(scratch->path()).mkdir("second"));
    owner = std::make_unique<QWidget>();
}

void HelpWindowTest::cleanup()
{
    owner.reset();
    scratch.reset();
}

HelpWindow *HelpWindowTest::openHelp()
{
    ShowHelp(owner.get(), folders());
    // No window is found when no guide exists. If the window is not active in time, this only
    // warns, and the caller's check on the pointer decides.
    auto *window = owner->findChild<HelpWindow *>();
    if (window && !QTest::qWaitForWindowActive(window))
        qWarning("help window not active");
    return window;
}

void HelpWindowTest::documentIsLookedForInOrder_data()
{
    QTest::addColumn<QString>("besideProgram"); // what is named tallybox.hlp there: "file", "folder" or ""
    QTest::addColumn<bool>("inDataFolder");
    QTest::addColumn<QString>("found");
    // When both folders hold a guide, the one earlier in the list wins.
    QTest::newRow("beside the program first") << "file" << true << "first";
    QTest::newRow("in the data folder") << "" << true << "second";
    // A directory named tallybox.hlp is skipped and the search goes on to the next folder.
    QTest::newRow("a folder of that name is no document") << "folder" << true << "second";
    QTest::newRow("nowhere") << "folder" << false << "";
}

void HelpWindowTest::documentIsLookedForInOrder()
{
    QFETCH(QString, besideProgram);
    QFETCH(bool, inDataFolder);
    QFETCH(QString, found);
    if (besideProgram == "file")
        QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    else if (besideProgram == "folder")
        QVERIFY(QDir(scratch->filePath("first")).mkdir("tallybox.hlp"));
    if (inDataFolder)
        QVERIFY(WriteBytes(scratch->filePath("second/tallybox.hlp"), Document));

    // An empty "found" stands for no document, so FindHelpDocument must then return a null
    // QString; otherwise it returns the full path inside the named folder.
    QCOMPARE(FindHelpDocument(folders()),
             found.isEmpty() ? QString() : QDir(scratch->filePath(found)).filePath("tallybox.hlp"));
}

void HelpWindowTest::showsTheDocumentReadOnly()
{
    QVERIFY(WriteBytes(scratch->filePath("second/tallybox.hlp"), Document));
    HelpWindow *window = openHelp();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    // The title is compared exactly, including its leading blank.
    QCOMPARE(window->windowTitle(), QString(" Guida"));
    auto *text = window->findChild<QPlainTextEdit *>("Testo");
    // The shown text must equal the UTF-8 decoding of the file's bytes.
    QCOMPARE(text->toPlainText(), QString::fromUtf8(Document));
    QVERIFY(text->isReadOnly());
}

void HelpWindowTest::secondRequestRaisesTheOpenWindow()
{
    QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    HelpWindow *window = openHelp();
    QVERIFY(window);
    // A second request while the window is open must not add another HelpWindow under the owner.
    ShowHelp(owner.get(), folders());
    QCOMPARE(owner->findChildren<HelpWindow *>().size(), 1);
}

void HelpWindowTest::escCloses()
{
    QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    // QPointer becomes null only when the window is deleted, so the check below tells closing
    // apart from hiding.
    QPointer<HelpWindow> window = openHelp();
    QVERIFY(window);
    // Esc goes to the focused text view, not to the window itself.
    QTest::keyClick(window->findChild<QPlainTextEdit *>("Testo"), Qt::Key_Escape);
    // Closed for good: the next request reads the document afresh.
    QTRY_VERIFY(window.isNull());
}

void HelpWindowTest::ctrlFFindsAndGoesRound()
{
    QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    HelpWindow *window = openHelp();
    QVERIFY(window);
    auto *search = window->findChild<QLineEdit *>("Trova");
    auto *outcome = window->findChild<QLabel *>("Esito");
    // Ctrl+F, pressed in the text view, must move focus to the "Trova" box. QTRY lets the event
    // loop deliver the focus change.
    QTest::keyClick(window->findChild<QPlainTextEdit *>("Testo"), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());

    // The lowercase query finds both capitalised words, so the search ignores case.
    QTest::keyClicks(search, "controlla");
    const QStringList expected = {"Controlla", "Controlla", "Controlla"};
    QStringList found;
    QList<int> places;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(search, Qt::Key_Return);
        found << SelectedIn(*window);
        // After each find the cursor stands at the end of the selection; comparing these positions
        // shows which place was found.
        places << window->findChild<QPlainTextEdit *>("Testo")->textCursor().position();
    }
    QCOMPARE(found, expected);
    // Two places, then round to the first again; Enter never closes the window.
    QVERIFY(places.at(0) < places.at(1));
    QCOMPARE(places.at(2), places.at(0));
    QVERIFY(window->isVisible());
    // The outcome label stays empty while matches are found.
    QVERIFY(outcome->text().isEmpty());

    search->clear();
    QTest::keyClicks(search, "assente");
    QTest::keyClick(search, Qt::Key_Return);
    // A query with no match fills the outcome label instead of moving the selection.
    QCOMPARE(outcome->text(), QString("Non trovato"));
}

void HelpWindowTest::absentDocumentIsReported()
{
    // Both folders are empty here. The script presses OK in the expected message box; "unexpected"
    // collects any other modal that appears.
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);
    ShowHelp(owner.get(), folders());
    QVERIFY(owner->findChildren<HelpWindow *>().isEmpty());
    QCOMPARE(script.boxTexts(), QStringList{"Errore, impossibile aprire la guida tallybox.hlp..."});
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(script.unexpected().isEmpty());
}

void HelpWindowTest::shippedGuideNamesEveryCommand()
{
    // TALLYBOX_SOURCE_DIR is a string literal joined at compile time, so the guide is read from
    // the source tree rather than from an installed copy.
    QFile shipped(TALLYBOX_SOURCE_DIR "/help/tallybox.hlp");
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(shipped.readAll());
    // The window opens 84 columns wide: a longer line would hide its end.
    for (const QString &line : guide.split(u'\n'))
        QVERIFY2(line.size() <= 78, qPrintable(line));

    // A caption may be wrapped over two lines of the guide.
    const QString words = guide.simplified();
    const FMain window;
    const QStringList commands = WindowCommands(window);
    // A known menu caption must be among the commands, so a collector that gathers nothing cannot
    // pass the check below.
    QVERIFY(commands.contains("Controllo automatico"));
    QStringList missing;
    for (const QString &command : commands) {
        // The match is a case-sensitive substring test on the whitespace-collapsed guide, so each
        // caption must appear with its exact capitals.
        if (!words.contains(command))
            missing << command;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

QTEST_MAIN(HelpWindowTest)
#include "tst_helpwindow.moc"
