/*
 * Tests WatchSettings, which loads and saves the automatic-check switch and interval in an INI
 * file inside a given folder, and IntervalDialog, which asks for a new interval. init gives each
 * test function a fresh temporary folder, so no file carries over between tests. The settings
 * tests check the defaults, range checks, 0600 permissions, sharing the file with the window
 * placement, and refusing a symbolic link at the file's path. The dialog tests drive the modal
 * dialog through ModalScript: a callback fills the Minuti box and clicks a button while Ask
 * blocks, and the script records any message box shown.
 */
#include "watch/intervaldialog.h"
#include "watch/watchsettings.h"
#include "app/windowplacement.h"

#include "filebytes.h"
#include "modalscript.h"
#include "plantedlink.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {
// These message box texts are compared verbatim: the first is for a blank entry, the second for
// anything that is not a whole number from 1 to 1440.
const QString BlankError = QStringLiteral("Inserire l'intervallo in minuti");
const QString RangeError = QStringLiteral("Errore, l'intervallo deve essere un numero intero di minuti da 1 a 1440...");

// Finds the minutes field by its object name, not by its position.
QLineEdit *MinutesBox(QDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("Minuti"));
}

// Looks the button up by object name, such as Ok or Annulla.
void Click(QDialog *dialog, const char *button)
{
    QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}
} // namespace

class WatchSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void defaultsWithoutFile();
    void savedSettingsComeBack();
    void valuesOutOfRangeGiveTheDefault_data();
    void valuesOutOfRangeGiveTheDefault();
    void sharesTheFileWithTheWindowPlacement();
    void neverThroughALink_data();
    void neverThroughALink();

    void dialogShowsTheCurrentInterval();
    void dialogAcceptsWholeMinutes_data();
    void dialogAcceptsWholeMinutes();
    void dialogRefusesValue_data();
    void dialogRefusesValue();
    void dialogCancels_data();
    void dialogCancels();

private:
    QString iniPath() const { return folder->filePath(SettingsFileName); }

    std::unique_ptr<QTemporaryDir> folder;
};

void WatchSettingsTest::init()
{
    // Replacing the pointer deletes the previous folder and its files before the next test runs.
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

void WatchSettingsTest::defaultsWithoutFile()
{
    const WatchSettings loaded = WatchSettings::Load(folder->path());
    QCOMPARE(loaded.enabled, false);
    QCOMPARE(loaded.intervalMinutes, 15);
}

void WatchSettingsTest::savedSettingsComeBack()
{
    QVERIFY((WatchSettings{true, 42}).Save(folder->path()));
    // The file is saved with owner read and write bits only.
    QCOMPARE(PermissionBits(iniPath()), 0600);
    const WatchSettings loaded = WatchSettings::Load(folder->path());
    QCOMPARE(loaded.enabled, true);
    QCOMPARE(loaded.intervalMinutes, 42);
}

void WatchSettingsTest::valuesOutOfRangeGiveTheDefault_data()
{
    QTest::addColumn<QByteArray>("minutes");
    QTest::addColumn<int>("loaded");
    QTest::newRow("lowest") << QByteArray("1") << 1;
    QTest::newRow("highest") << QByteArray("1440") << 1440;
    // The bounds are inclusive: 1 and 1440 load as written, while 0, 1441, -5 and a word fall back
    // to 15.
    QTest::newRow("zero") << QByteArray("0") << 15;
    QTest::newRow("past a day") << QByteArray("1441") << 15;
    QTest::newRow("negative") << QByteArray("-5") << 15;
    QTest::newRow("not a number") << QByteArray("spesso") << 15;
}

void WatchSettingsTest::valuesOutOfRangeGiveTheDefault()
{
    QFETCH(QByteArray, minutes);
    QFETCH(int, loaded);
    // Writes the group and keys by hand, so Load can be given values out of range.
    QVERIFY(WriteBytes(iniPath(), "[ControlloAutomatico]\nattivo=true\nminuti=" + minutes + "\n"));
    QCOMPARE(WatchSettings::Load(folder->path()).intervalMinutes, loaded);
}

void WatchSettingsTest::sharesTheFileWithTheWindowPlacement()
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    // The placement is saved first, then the settings, so Save must keep the geometria key already
    // in the file.
    SaveWindowPlacement(window, folder->path());
    QVERIFY((WatchSettings{true, 30}).Save(folder->path()));
    QSettings ini(iniPath(), QSettings::IniFormat);
    QVERIFY(!ini.value(QStringLiteral("FinestraPrincipale/geometria")).toByteArray().isEmpty());

    // And the other way round.
    SaveWindowPlacement(window, folder->path());
    QCOMPARE(WatchSettings::Load(folder->path()).intervalMinutes, 30);
}

void WatchSettingsTest::neverThroughALink_data()
{
    AddLinkKindRows();
}

void WatchSettingsTest::neverThroughALink()
{
    QFETCH(PlantedLink::Kind, link);
    // A link of the fetched kind sits where the INI file belongs, and its target holds minuti=7.
    const PlantedLink planted(iniPath(), link, "[ControlloAutomatico]\nattivo=true\nminuti=7\n");
    // Save must fail rather than write through the link, and the target must stay as it was; Load
    // ignores the link too, giving 15 instead of 7.
    QVERIFY(!(WatchSettings{true, 30}).Save(folder->path()));
    QVERIFY(planted.untouched());
    QCOMPARE(WatchSettings::Load(folder->path()).intervalMinutes, 15);
}

void WatchSettingsTest::dialogShowsTheCurrentInterval()
{
    IntervalDialog dialog;
    ModalScript script;
    QString shown;
    QString title;
    // Runs while Ask holds the modal dialog open: it records what the dialog shows and cancels.
    script.onDialog([&](QDialog *modal) {
        shown = MinutesBox(modal)->text();
        title = modal->windowTitle();
        Click(modal, "Annulla");
    });
    QCOMPARE(dialog.Ask(25), std::nullopt);
    QCOMPARE(shown, QString("25"));
    // The title starts with a space.
    QCOMPARE(title, QString(" Intervallo"));
    QVERIFY(script.unexpected().isEmpty());
}

void WatchSettingsTest::dialogAcceptsWholeMinutes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("lowest") << "1" << 1 << false;
    QTest::newRow("highest") << "1440" << 1440 << false;
    // Blanks around the number are trimmed, so two spaces before and one after still give 30.
    QTest::newRow("blanks around") << "  30 " << 30 << false;
    // Return in the field acts as the default Ok button.
    QTest::newRow("Enter presses OK") << "45" << 45 << true;
}

void WatchSettingsTest::dialogAcceptsWholeMinutes()
{
    QFETCH(QString, typed);
    QFETCH(int, minutes);
    QFETCH(bool, byEnter);
    IntervalDialog dialog;
    ModalScript script;
    script.onDialog([&](QDialog *modal) {
        MinutesBox(modal)->setText(typed);
        if (byEnter)
            QTest::keyClick(MinutesBox(modal), Qt::Key_Return);
        else
            Click(modal, "Ok");
    });
    QCOMPARE(dialog.Ask(15), std::optional<int>(minutes));
    // A valid entry shows no message box.
    QVERIFY(script.boxes().isEmpty());
    QVERIFY(script.unexpected().isEmpty());
}

void WatchSettingsTest::dialogRefusesValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Empty or blank text gets the blank message; any other text that is not a whole number in
    // range gets the range message, including a fraction or a number followed by a word.
    QTest::newRow("empty") << "" << BlankError;
    QTest::newRow("blanks") << "   " << BlankError;
    QTest::newRow("zero") << "0" << RangeError;
    QTest::newRow("past a day") << "1441" << RangeError;
    QTest::newRow("negative") << "-10" << RangeError;
    QTest::newRow("fraction") << "1.5" << RangeError;
    QTest::newRow("word") << "dieci" << RangeError;
    QTest::newRow("number and word") << "10 minuti" << RangeError;
}

void WatchSettingsTest::dialogRefusesValue()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    IntervalDialog dialog;
    ModalScript script;
    bool stillOpen = false;
    bool focusBack = false;
    // A refused Ok must leave the dialog shown and put focus back in the field, which is polled
    // for; Annulla then ends Ask with no value.
    script.onDialog([&](QDialog *modal) {
        MinutesBox(modal)->setText(typed);
        Click(modal, "Ok");
        stillOpen = modal->isVisible();
        focusBack = QTest::qWaitFor([&] { return MinutesBox(modal)->hasFocus(); });
        Click(modal, "Annulla");
    });
    // Set before Ask, so that the error box raised inside the modal loop is answered with Ok.
    script.pressInBox(QMessageBox::Ok);
    QCOMPARE(dialog.Ask(15), std::nullopt);
    QCOMPARE(script.boxTexts(), QStringList{message});
    // The error box has a title with a leading space and the critical icon.
    QCOMPARE(script.boxes().first().title, QString(" Errore"));
    QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    QVERIFY(stillOpen);
    QVERIFY(focusBack);
    QVERIFY(script.unexpected().isEmpty());
}

void WatchSettingsTest::dialogCancels_data()
{
    QTest::addColumn<bool>("byEsc");
    QTest::newRow("Annulla") << false;
    QTest::newRow("Esc") << true;
}

void WatchSettingsTest::dialogCancels()
{
    QFETCH(bool, byEsc);
    IntervalDialog dialog;
    ModalScript script;
    script.onDialog([&](QDialog *modal) {
        // The typed 99 is dropped, because both Annulla and Esc make Ask return no value.
        MinutesBox(modal)->setText(QStringLiteral("99"));
        if (byEsc)
            QTest::keyClick(MinutesBox(modal), Qt::Key_Escape);
        else
            Click(modal, "Annulla");
    });
    QCOMPARE(dialog.Ask(15), std::nullopt);
    QVERIFY(script.unexpected().isEmpty());
}

QTEST_MAIN(WatchSettingsTest)
#include "tst_watchsettings.moc"
