// What a screen reader finds: every control named in Italian, the lights
// with their step and state, rows that tell the attachment mark and new
// mail, and none of the hidden controls that only hold the session's data.
#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "app/fmain.h"
#include "chooser/ffile.h"
#include "watch/intervaldialog.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// One accessible object flattened into a list: its role, name, description and whether it reports
// itself invisible.
struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    bool invisible;
};

void Collect(QAccessibleInterface *interface, QList<Node> &nodes, int depth = 0)
{
    // The walk stops 12 levels below the widget, so deeper nodes are not collected.
    if (!interface || depth > 12)
        return;
    // Nodes are listed parent first, then each child's subtree in order.
    nodes << Node{interface->role(), interface->text(QAccessible::Name), interface->text(QAccessible::Description),
                  interface->state().invisible};
    for (int i = 0; i < interface->childCount(); ++i)
        Collect(interface->child(i), nodes, depth + 1);
}

QList<Node> TreeOf(QWidget *widget)
{
    QList<Node> nodes;
    Collect(QAccessible::queryAccessibleInterface(widget), nodes);
    return nodes;
}

// Every control a user can type into or choose from carries a name.
QStringList Unnamed(const QList<Node> &nodes)
{
    QStringList unnamed;
    for (const Node &node : nodes) {
        const bool control = node.role == QAccessible::EditableText || node.role == QAccessible::ComboBox
                          || node.role == QAccessible::PushButton || node.role == QAccessible::CheckBox
                          || node.role == QAccessible::List || node.role == QAccessible::Tree;
        // Hidden nodes are skipped, and a name made only of spaces counts as missing. Roles are
        // reported as numbers so the failure message can list them.
        if (control && !node.invisible && node.name.trimmed().isEmpty())
            unnamed << QString::number(node.role);
    }
    return unnamed;
}

const Node *Named(const QList<Node> &nodes, const QString &name)
{
    // Returns the first match. The pointer points into nodes and is valid only while that list
    // lives.
    for (const Node &node : nodes) {
        if (node.name == name)
            return &node;
    }
    return nullptr;
}

QStringList TwoMessages()
{
    // CAPA is refused, so the login uses USER and PASS. LIST reports two messages, and TOP gives
    // their headers. Only the second one has a multipart Content-Type, which is the one the test
    // expects to carry the attachment mark.
    return {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK",
            "C: LIST", "S: +OK", "S: 1 401", "S: 2 2218", "S: .",
            "C: TOP 1 0", "S: +OK", "S: Subject: semplice", "S:", "S: .",
            "C: TOP 2 0", "S: +OK", "S: Subject: con allegato", "S: Content-Type: multipart/mixed; boundary=x", "S:",
            "S: ."};
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void mainWindowAfterACheck();
    void dialogsNameTheirControls();
};

void AccessibilityTest::mainWindowAfterACheck()
{
    ScriptedPop3Server server(TwoMessages());
    SessionFixture session(server.port());
    QVERIFY(QTest::qWaitForWindowExposed(&session.window));
    // Before any check, the tree is read and every light must say "spenta".
    const QList<Node> idle = TreeOf(&session.window);
    for (const Node &node : idle) {
        if (node.name.startsWith("Spia: "))
            QCOMPARE(node.description, QString("spenta"));
    }
    // Only what is shown: "&Controlla", not the hidden "&Esci"; no padlock without encryption.
    QVERIFY(Named(idle, "Controlla"));
    QVERIFY(!Named(idle, "Esci"));
    QVERIFY(!Named(idle, "Lucchetto: connessione cifrata"));
    // The check runs the whole script. Afterwards "Esci" is shown and "Controlla" is hidden, the
    // reverse of before.
    session.check();
    QCOMPARE(session.window.ListaMessaggi->count(), 2);
    const QList<Node> nodes = TreeOf(&session.window);
    QVERIFY(Named(nodes, "Esci"));
    QVERIFY(!Named(nodes, "Controlla"));
    QVERIFY(!Named(nodes, "Lucchetto: connessione cifrata"));

    QVERIFY2(Unnamed(nodes).isEmpty(), qPrintable(Unnamed(nodes).join(u' ')));
    // The hidden list of LIST lines and the header storage are not there at all.
    for (const QString &phantom : {"1 401", "2 2218", "From", "To", "Subject"}) {
        // Names like "From" or "Subject" are allowed only as column headers of the message list.
        // Anything else with that name would come from the hidden storage.
        const Node *found = Named(nodes, phantom);
        QVERIFY2(!found || found->role == QAccessible::ColumnHeader, qPrintable(phantom));
    }
    QVERIFY(Named(nodes, "Elenco dei messaggi"));
    QVERIFY(Named(nodes, "Anteprima del messaggio"));
    // Spoken as it reads, what it does told besides.
    const Node *help = Named(nodes, "Help");
    QVERIFY(help);
    QCOMPARE(help->description, QString("Guida (F1)"));
    const Node *connected = Named(nodes, "Spia: Connesso");
    QVERIFY(connected);
    QCOMPARE(connected->description, QString("accesa"));
    const Node *done = Named(nodes, "Spia: Controllo completato");
    QVERIFY(done);
    QCOMPARE(done->description, QString("accesa"));
    // Six lights are expected, the same count that SessionFixture::lights() reads.
    int lights = 0;
    for (const Node &node : nodes)
        lights += node.name.startsWith("Spia: ") ? 1 : 0;
    QCOMPARE(lights, 6);

    // A row reads out its attachment mark.
    QTreeWidget *list = session.window.lvMessaggi;
    // Row 1 is the multipart message, so its spoken text adds ", con allegato" after its first
    // column. Row 0 is spoken exactly as shown.
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::AccessibleTextRole).toString(),
             list->topLevelItem(1)->text(0) + ", con allegato");
    QCOMPARE(list->topLevelItem(0)->data(0, Qt::AccessibleTextRole).toString(), list->topLevelItem(0)->text(0));
}

void AccessibilityTest::dialogsNameTheirControls()
{
    QWidget owner;
    QLabel info;
    FAccount setup(&info, &owner);
    FNew created(&owner);
    IntervalDialog interval(&owner);
    FFile chooser(&owner);
    // Each dialog is shown on its own first, because Unnamed skips nodes that report themselves
    // invisible.
    for (QWidget *dialog : std::initializer_list<QWidget *>{&setup, &created, &interval, &chooser}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QList<Node> nodes = TreeOf(dialog);
        QVERIFY2(Unnamed(nodes).isEmpty(), qPrintable(dialog->objectName() + ": " + Unnamed(nodes).join(u' ')));
        dialog->hide();
    }
    // The setup tree is read again after hide(). Named ignores visibility, so the field names are
    // still found.
    const QList<Node> setupNodes = TreeOf(&setup);
    for (const char *name : {"Login", "Password", "Server pop3", "Porta", "Sicurezza"})
        QVERIFY2(Named(setupNodes, name), name);
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
