#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "app/fmain.h"
#include "chooser/ffile.h"

#include "accounttexts.h"
#include "filebytes.h"
#include "modalscript.h"
#include "plantedlink.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QStringList DefaultAccount = {"principale", "abc", "pop.default.it", "110"};
const QByteArray DefaultFile = "principale\r\nbdf\r\npop.default.it\r\n110\r\n";
const QStringList CasaAccount = {"mario", "pwd", "pop.casa.it", "995"};
const QByteArray CasaFile = "mario\r\nqyg\r\npop.casa.it\r\n995\r\n";
const QByteArray ThreeLines = "mario\r\nqyg\r\npop.casa.it\r\n";
const QString ReadError = QStringLiteral("Errore di lettura dell'account...");

QPushButton *Button(QDialog *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// OK, and Cancel as well should the chooser refuse the name, so that a wrong
// answer fails the test instead of leaving the chooser up for good.
void ConfirmChooser(QDialog *chooser)
{
    Button(chooser, "Ok")->click();
    if (chooser->isVisible())
        Button(chooser, "Annulla")->click();
}

void TypeInChooser(QDialog *chooser, const QString &name)
{
    chooser->findChild<QLineEdit *>(QStringLiteral("NomeFile"))->setText(name);
    ConfirmChooser(chooser);
}

void ClickInChooser(QDialog *chooser, const QString &name)
{
    auto *files = chooser->findChild<QListWidget *>(QStringLiteral("FileBox"));
    const QList<QListWidgetItem *> found = files->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found.first()).center());
    ConfirmChooser(chooser);
}
}

class AccountSelectionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selection_data();
    void selection();
    void linkToAnAccountIsNotRead();
    void setupAfterSelectionBringsDefaultBack();
    void newCommandLeavesActiveAccountAlone();
    void switchBetweenNamedAccountsAndDefault();

private:
    QStringList active() const { return AccountTexts(main->accountDialog()->boxes()); }
    QString info() const { return main->Info->text(); }
    QString pathOf(const QString &name) const { return folder->filePath(name); }
    // The command leaves no chooser behind and the scratch dialog hidden.
    void verifyNoWindowLeft();
    void createAccount(ModalScript &script, const QString &name, const QStringList &texts);

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FMain> main;
    QString startFolder;
    QStringList dialogs; // object names of the dialogs the script met, in order
};

void AccountSelectionTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    QVERIFY(WriteBytes(pathOf("account.cfg"), DefaultFile));
    // The chooser opens on the process's folder: the user started the program where the accounts are.
    startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder->path()));
    dialogs.clear();

    ModalScript script;
    main = std::make_unique<FMain>();
    main->Load(folder->path());
    QVERIFY(script.unexpected().isEmpty());
    QCOMPARE(active(), DefaultAccount);
}

void AccountSelectionTest::cleanup()
{
    // Never closed: closing the main window ends the process.
    main.reset();
    QDir::setCurrent(startFolder);
    folder.reset();
}

void AccountSelectionTest::verifyNoWindowLeft()
{
    QVERIFY(main->findChildren<FFile *>().isEmpty());
    const QList<FNew *> scratch = main->findChildren<FNew *>();
    QCOMPARE(scratch.size(), 1);
    QVERIFY(!scratch.first()->isVisible());
    QVERIFY(!main->accountDialog()->isVisible());
}

void AccountSelectionTest::createAccount(ModalScript &script, const QString &name, const QStringList &texts)
{
    script.onDialog([this, name, texts](QDialog *modal) {
        dialogs << modal->objectName();
        if (auto *dialog = qobject_cast<FNew *>(modal)) {
            dialog->mnemonic()->setText(name);
            FillAccount(dialog->boxes(), texts);
        }
        Button(modal, "Ok")->click();
        if (modal->isVisible())
            Button(modal, "Annulla")->click();
    });
    main->MNew->trigger();
}

void AccountSelectionTest::selection_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("typed"); // empty: the chooser is cancelled
    QTest::addColumn<bool>("readError");
    QTest::addColumn<QString>("shownName"); // empty: Info keeps what it showed

    QTest::newRow("word.tlbx") << "casa.tlbx" << CasaFile << "casa.tlbx" << false << "casa";
    QTest::newRow("two dots: cut at the last") << "casa.old.tlbx" << CasaFile << "casa.old.tlbx" << false
                                               << "casa.old";
    QTest::newRow("no dot: shown whole") << "casa" << CasaFile << "casa" << false << "casa";
    QTest::newRow("another extension") << "casa.txt" << CasaFile << "casa.txt" << false << "casa";
    QTest::newRow("three lines") << "casa.tlbx" << ThreeLines << "casa.tlbx" << true << "";
    QTest::newRow("empty file") << "casa.tlbx" << QByteArray() << "casa.tlbx" << true << "";
    // The chooser accepts a pattern that matches, but there is no file of that name to read.
    QTest::newRow("wildcard name") << "casa.tlbx" << CasaFile << "cas*.tlbx" << true << "";
    QTest::newRow("chooser cancelled") << "casa.tlbx" << CasaFile << "" << false << "";
}

void AccountSelectionTest::selection()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, typed);
    QFETCH(bool, readError);
    QFETCH(QString, shownName);
    QVERIFY(WriteBytes(pathOf(file), bytes));
    const QString infoBefore = info();

    ModalScript script;
    script.onDialog([this, typed](QDialog *chooser) {
        dialogs << chooser->objectName();
        if (typed.isEmpty())
            Button(chooser, "Annulla")->click();
        else
            TypeInChooser(chooser, typed);
    });
    if (readError)
        script.pressInBox(QMessageBox::Ok);
    main->Mselect->trigger();

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected(), QStringList());
    QCOMPARE(dialogs, QStringList{"FFile"});
    verifyNoWindowLeft();
    QCOMPARE(ReadBytes(pathOf("account.cfg")), DefaultFile);
    if (readError) {
        QCOMPARE(script.boxTexts(), QStringList{ReadError});
        QCOMPARE(script.boxes().first().title, QStringLiteral(" Errore"));
        QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
        QCOMPARE(active(), DefaultAccount);
        QCOMPARE(info(), infoBefore);
        return;
    }
    QVERIFY(script.boxes().isEmpty());
    QCOMPARE(active(), typed.isEmpty() ? DefaultAccount : CasaAccount);
    QCOMPARE(info(), shownName.isEmpty() ? infoBefore : " Account attivo: " + shownName);
}

void AccountSelectionTest::linkToAnAccountIsNotRead()
{
    // The chooser lists a link to a file among the files.
    const PlantedLink planted(pathOf("casa.tlbx"), PlantedLink::Kind::ToFile, CasaFile);
    QVERIFY(planted.untouched());
    const QString infoBefore = info();
    ModalScript script;
    script.onDialog([](QDialog *chooser) { ClickInChooser(chooser, "casa.tlbx"); });
    script.pressInBox(QMessageBox::Ok);
    main->Mselect->trigger();

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected(), QStringList());
    QCOMPARE(script.boxTexts(), QStringList{ReadError});
    QCOMPARE(active(), DefaultAccount);
    QCOMPARE(info(), infoBefore);
    QVERIFY(planted.untouched());
    verifyNoWindowLeft();
}

void AccountSelectionTest::setupAfterSelectionBringsDefaultBack()
{
    QVERIFY(WriteBytes(pathOf("casa.tlbx"), CasaFile));
    ModalScript script;
    script.onDialog([](QDialog *chooser) { TypeInChooser(chooser, "casa.tlbx"); });
    main->Mselect->trigger();
    QCOMPARE(active(), CasaAccount);

    QStringList shownInSetup;
    script.onDialog([this, &shownInSetup](QDialog *modal) {
        dialogs << modal->objectName();
        shownInSetup = AccountTexts(main->accountDialog()->boxes());
        Button(modal, "Annulla")->click();
    });
    main->MSetup->trigger();

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected(), QStringList());
    QCOMPARE(dialogs, QStringList{"FAccount"});
    QCOMPARE(shownInSetup, DefaultAccount);
    QCOMPARE(active(), DefaultAccount);
    QCOMPARE(info(), DefaultAccountInfo);
}

void AccountSelectionTest::newCommandLeavesActiveAccountAlone()
{
    ModalScript script;
    createAccount(script, "lavoro", CasaAccount);

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected(), QStringList());
    QCOMPARE(dialogs, QStringList{"FNew"});
    QCOMPARE(ReadBytes(pathOf("lavoro.tlbx")), CasaFile);
    QCOMPARE(ReadBytes(pathOf("account.cfg")), DefaultFile);
    QCOMPARE(active(), DefaultAccount);
    QCOMPARE(info(), DefaultAccountInfo);
    verifyNoWindowLeft();
}

void AccountSelectionTest::switchBetweenNamedAccountsAndDefault()
{
    const QStringList lavoro = {"rossi", "segreto", "pop.lavoro.it", "110"};
    ModalScript script;
    createAccount(script, "casa", CasaAccount);
    createAccount(script, "lavoro", lavoro);
    QCOMPARE(active(), DefaultAccount);

    const auto select = [&](const QString &name, bool readError = false) {
        script.onDialog([this, name](QDialog *chooser) {
            dialogs << chooser->objectName();
            ClickInChooser(chooser, name);
        });
        if (readError)
            script.pressInBox(QMessageBox::Ok);
        main->Mselect->trigger();
    };
    select("casa.tlbx");
    QCOMPARE(active(), CasaAccount);
    QCOMPARE(info(), QStringLiteral(" Account attivo: casa"));
    select("lavoro.tlbx");
    QCOMPARE(active(), lavoro);
    QCOMPARE(info(), QStringLiteral(" Account attivo: lavoro"));

    // A damaged account keeps the one in use.
    QVERIFY(WriteBytes(pathOf("rotto.tlbx"), ThreeLines));
    select("rotto.tlbx", true);
    QCOMPARE(script.boxTexts(), QStringList{ReadError});
    QCOMPARE(active(), lavoro);
    QCOMPARE(info(), QStringLiteral(" Account attivo: lavoro"));

    script.onDialog([this](QDialog *modal) {
        dialogs << modal->objectName();
        Button(modal, "Ok")->click();
    });
    main->MSetup->trigger();
    QCOMPARE(active(), DefaultAccount);
    QCOMPARE(info(), DefaultAccountInfo);

    select("casa.tlbx");
    QCOMPARE(active(), CasaAccount);
    QCOMPARE(info(), QStringLiteral(" Account attivo: casa"));

    QVERIFY(script.finished());
    QCOMPARE(script.unexpected(), QStringList());
    QCOMPARE(dialogs, (QStringList{"FNew", "FNew", "FFile", "FFile", "FFile", "FAccount", "FFile"}));
    // OK in Setup saved the default account back as it was read.
    QCOMPARE(ReadBytes(pathOf("account.cfg")), DefaultFile);
    verifyNoWindowLeft();
}

QTEST_MAIN(AccountSelectionTest)
#include "tst_accountselection.moc"
