// The program's shell: help, message boxes in Italian, and the end of the process.
#include "app/fmain.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"
#include "app/translation.h"
#include "checkscripts.h"
#include "scriptedpop3server.h"
#include "app/windowsession.h"
#include "sessionfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {
const char ChildOption[] = "--check-then-close";
const char DeletingChildOption[] = "--delete-then-close";
const QString NotDeleted = QStringLiteral("Errore, i messaggi non sono stati eliminati dal server...");

// Child process: starts a check against the given port and closes the main
// window as soon as the check waits for the reply to its first command (CAPA).
int RunChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SessionFixture session(quint16(QString::fromLatin1(argv[2]).toUInt()));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The greeting light is on and the reply to the command sent after it is awaited.
        if (session.lights().startsWith(u'1') && Module().LastReply.isEmpty())
            session.window.close();
    });
    poll.start(5);
    session.check();
    return 3; // reached only if closing did not end the process
}
// Child process: checks, deletes the first message, closes the main window
// (by its close button, or with Ctrl+Q when told "ctrl+q") without waiting
// for the deletion's reply, and prints every error box's text on its own line.
int RunDeletingChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SessionFixture session(quint16(QString::fromLatin1(argv[2]).toUInt()));
    session.window.TimeOut->setInterval(500);
    QObject::connect(session.window.session(), &WindowSession::told, [](const QString &message) {
        std::printf("%s\n", message.toUtf8().constData());
        std::fflush(stdout);
    });
    session.check();
    session.window.lvMessaggi->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(session.window.Cancella, Qt::LeftButton);
    if (qstrcmp(argv[3], "ctrl+q") == 0)
        QTest::keyClick(&session.window, Qt::Key_Q, Qt::ControlModifier);
    else
        session.window.close();
    // The window closes, and the process ends, once the session has.
    app.exec();
    return 3; // reached only if closing did not end the process
}

// Runs this test program as a child with the option, the server's port and any further arguments.
void StartChild(QProcess &child, const char *option, quint16 port, const QStringList &more = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(option), QString::number(port)} + more);
}
} // namespace

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void helpWithoutItsDocumentSaysSo();
    void boxesSpeakItalian();
    void closingEndsProcessInsideWait();
    void closingWithDeletionsPendingSendsQuit_data();
    void closingWithDeletionsPendingSendsQuit();
};

void ShellTest::helpWithoutItsDocumentSaysSo()
{
    // Nothing named tallybox.hlp beside the test program or in a data folder next to it.
    SessionFixture session(110);
    session.modals.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(session.window.cmdHelp, Qt::LeftButton);

    QCOMPARE(session.modals.boxTexts(), QStringList{"Errore, impossibile aprire la guida tallybox.hlp..."});
    QCOMPARE(session.modals.boxes().first().title, QString(" Errore"));
    QVERIFY(session.modals.unexpected().isEmpty());
    QVERIFY(session.window.isEnabled());
}

void ShellTest::boxesSpeakItalian()
{
    InstallItalianTranslation(*qApp);
    QStringList buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton *button : box->buttons())
            buttons << button->text().remove(u'&');
        defaultButton = box->standardButton(box->defaultButton());
        icon = box->icon();
        box->button(QMessageBox::Yes)->click();
    });

    QVERIFY(AskQuestion(nullptr, QStringLiteral("Desideri eliminare questo file?"), QStringLiteral(" Eliminazione")));

    buttons.sort();
    QCOMPARE(buttons, (QStringList{"No", "Sì"}));
    QCOMPARE(defaultButton, QMessageBox::No);
    QCOMPARE(icon, QMessageBox::Information);
}

void ShellTest::closingEndsProcessInsideWait()
{
    ScriptedPop3Server server({"S: +OK pronto", "C: CAPA", "P: 10000"});
    QProcess child;
    StartChild(child, ChildOption, server.port());

    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Nothing more went out: no USER, no QUIT. The CAPA written just before the
    // close may or may not have left the process.
    QTRY_VERIFY(server.clientHasClosed());
    QVERIFY(QStringList{QStringLiteral("CAPA")}.mid(0, server.received().size()) == server.received());
}

void ShellTest::closingWithDeletionsPendingSendsQuit_data()
{
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QStringList>("afterQuit");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("QUIT accepted") << "close" << QStringList{"S: +OK ciao", "X"} << QStringList{};
    QTest::newRow("QUIT accepted, Ctrl+Q") << "ctrl+q" << QStringList{"S: +OK ciao", "X"} << QStringList{};
    QTest::newRow("QUIT refused") << "close" << QStringList{"S: -ERR non eliminati", "X"} << QStringList{NotDeleted};
    QTest::newRow("no reply") << "close" << QStringList{"P: 3000"} << QStringList{NotDeleted};
}

// Deletions apply only at QUIT: closing with some pending ends the session properly first.
void ShellTest::closingWithDeletionsPendingSendsQuit()
{
    QFETCH(QString, closing);
    QFETCH(QStringList, afterQuit);
    QFETCH(QStringList, boxes);
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"C: DELE 1", "S: +OK", "C: QUIT"} + afterQuit);
    QProcess child;
    StartChild(child, DeletingChildOption, server.port(), {closing});

    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 10000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(server.errors(), QStringList());
    QCOMPARE(server.received().mid(6), (QStringList{"DELE 1", "QUIT"}));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), boxes);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], ChildOption) == 0)
        return RunChild(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], DeletingChildOption) == 0)
        return RunDeletingChild(argc, argv);
    QApplication app(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
