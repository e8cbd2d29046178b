// The program's shell: help, message boxes in Italian, and the end of the process.
#include "app/fmain.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"
#include "app/translation.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {
const char ChildOption[] = "--check-then-close";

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
} // namespace

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void helpHandsDocumentToDesktop();
    void boxesSpeakItalian();
    void closingEndsProcessInsideWait();
};

void ShellTest::helpHandsDocumentToDesktop()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    SessionFixture session(110);

    QTest::mouseClick(session.window.cmdHelp, Qt::LeftButton);

    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(recorder.urls.first().toLocalFile(), QDir(session.folder.path()).filePath(QStringLiteral("tallybox.hlp")));
    // The document is missing here: the desktop reports that, the program says nothing.
    QCOMPARE(session.modals.boxes().size(), 0);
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(ChildOption), QString::number(server.port())});

    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 5000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Nothing more went out: no USER, no QUIT. The CAPA written just before the
    // close may or may not have left the process.
    QTRY_VERIFY(server.clientHasClosed());
    QVERIFY(QStringList{QStringLiteral("CAPA")}.mid(0, server.received().size()) == server.received());
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], ChildOption) == 0)
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
