// The main window read off the real accessibility bus, as a screen reader
// reads it: the names the window gives its controls arrive there, and the
// hidden controls that hold the session's data do not.
#include "app/fmain.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProcess>
#include <QTest>

namespace {

QStringList TwoMessages()
{
    return {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK",
            "C: LIST", "S: +OK", "S: 1 401", "S: 2 2218", "S: .",
            "C: TOP 1 0", "S: +OK", "S: Subject: primo", "S:", "S: .",
            "C: TOP 2 0", "S: +OK", "S: Subject: secondo", "S:", "S: ."};
}

// The tree as the bus has it, read while this process goes on answering the bus.
QStringList TreeOnTheBus()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/support/accessibletree.py"),
                  QCoreApplication::applicationName()});
    if (!QTest::qWaitFor([&reader] { return reader.state() == QProcess::NotRunning; }, 60000)) {
        reader.kill();
        return {};
    }
    if (reader.exitCode() != 0)
        qWarning("%s", reader.readAllStandardError().constData());
    QStringList lines;
    for (const QString &line : QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        lines << line.trimmed();
    return lines;
}

} // namespace

class AccessibilityBusTest : public QObject {
    Q_OBJECT
private slots:
    void windowAsAScreenReaderFindsIt();
};

void AccessibilityBusTest::windowAsAScreenReaderFindsIt()
{
    ScriptedPop3Server server(TwoMessages());
    SessionFixture session(server.port());
    session.check();
    QCOMPARE(session.window.ListaMessaggi->count(), 2);

    const QStringList tree = TreeOnTheBus();
    QVERIFY2(tree.size() > 10, qPrintable(tree.join(u'\n')));
    const auto has = [&tree](const QString &start) {
        return std::any_of(tree.begin(), tree.end(), [&start](const QString &line) { return line.startsWith(start); });
    };
    QVERIFY2(has("tree|Elenco dei messaggi|"), qPrintable(tree.join(u'\n')));
    QVERIFY(has("text|Anteprima del messaggio|"));
    QVERIFY(has("push button|Help|Guida (F1)"));
    QVERIFY(has("filler|Spia: Connesso|accesa"));
    QVERIFY(has("filler|Spia: Controllo completato|accesa"));
    QCOMPARE(tree.filter(QStringLiteral("|Spia: ")).size(), 6);
    // No phantom items from the hidden list of LIST lines, no hidden header fields.
    for (const QString &phantom : {"|1 401|", "|2 2218|", "label|From|", "label|Subject|"})
        QVERIFY2(tree.filter(phantom).isEmpty(), qPrintable(phantom));
    // Every text box and button has a name.
    for (const QString &line : tree) {
        if (line.startsWith("text||") || line.startsWith("push button||") || line.startsWith("password text||"))
            QFAIL(qPrintable("unnamed: " + line));
    }
}

QTEST_MAIN(AccessibilityBusTest)
#include "tst_accessibilitybus.moc"
