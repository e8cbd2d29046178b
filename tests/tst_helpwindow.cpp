#include "app/helpwindow.h"

#include "filebytes.h"
#include "modalscript.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QByteArray Document = "TALLYBOX 2.0 - GUIDA\n\nPremere \xc3\xa8 \"Controlla\".\nControlla ancora.\n";

QString SelectedIn(const HelpWindow &window)
{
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

private:
    QStringList folders() const { return {scratch->filePath("first"), scratch->filePath("second")}; }
    HelpWindow *openHelp();

    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QWidget> owner;
};

void HelpWindowTest::init()
{
    scratch = std::make_unique<QTemporaryDir>();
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
    QTest::newRow("beside the program first") << "file" << true << "first";
    QTest::newRow("in the data folder") << "" << true << "second";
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
    QCOMPARE(window->windowTitle(), QString(" Guida"));
    auto *text = window->findChild<QPlainTextEdit *>("Testo");
    QCOMPARE(text->toPlainText(), QString::fromUtf8(Document));
    QVERIFY(text->isReadOnly());
}

void HelpWindowTest::secondRequestRaisesTheOpenWindow()
{
    QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    HelpWindow *window = openHelp();
    QVERIFY(window);
    ShowHelp(owner.get(), folders());
    QCOMPARE(owner->findChildren<HelpWindow *>().size(), 1);
}

void HelpWindowTest::escCloses()
{
    QVERIFY(WriteBytes(scratch->filePath("first/tallybox.hlp"), Document));
    QPointer<HelpWindow> window = openHelp();
    QVERIFY(window);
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
    QTest::keyClick(window->findChild<QPlainTextEdit *>("Testo"), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());

    QTest::keyClicks(search, "controlla");
    const QStringList expected = {"Controlla", "Controlla", "Controlla"};
    QStringList found;
    QList<int> places;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(search, Qt::Key_Return);
        found << SelectedIn(*window);
        places << window->findChild<QPlainTextEdit *>("Testo")->textCursor().position();
    }
    QCOMPARE(found, expected);
    // Two places, then round to the first again; Enter never closes the window.
    QVERIFY(places.at(0) < places.at(1));
    QCOMPARE(places.at(2), places.at(0));
    QVERIFY(window->isVisible());
    QVERIFY(outcome->text().isEmpty());

    search->clear();
    QTest::keyClicks(search, "assente");
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(outcome->text(), QString("Non trovato"));
}

void HelpWindowTest::absentDocumentIsReported()
{
    ModalScript script;
    script.pressInBox(QMessageBox::Ok);
    ShowHelp(owner.get(), folders());
    QVERIFY(owner->findChildren<HelpWindow *>().isEmpty());
    QCOMPARE(script.boxTexts(), QStringList{"Errore, impossibile aprire la guida tallybox.hlp..."});
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(script.unexpected().isEmpty());
}

QTEST_MAIN(HelpWindowTest)
#include "tst_helpwindow.moc"
