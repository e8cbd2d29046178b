/*
 * Shows the plain-text help document in a dialog with a search row beneath it. ShowHelp first
 * looks for a HelpWindow already among the parent's children and raises it. Otherwise it takes the
 * first file FindHelpDocument finds in the given folders, in their order, and reads it as UTF-8
 * into a new window. In that window Ctrl+F moves focus to the search box, Enter there calls
 * FindNext, and keyPressEvent keeps Return away from the dialog. FindNext searches forward from
 * the cursor and, when nothing more is found, searches once more from the top.
 */
#include "app/helpwindow.h"

#include "app/messageboxes.h"
#include "app/twips.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

HelpWindow::HelpWindow(const QString &document, QWidget *parent)
    : QDialog(parent),
      Testo(new QPlainTextEdit(document, this)),
      Trova(new QLineEdit(this)),
      Esito(new QLabel(this))
{
    setObjectName(QStringLiteral("FGuida"));
    setWindowTitle(QStringLiteral(" Guida"));
    // Closing deletes the window, so the next ShowHelp builds a new one and reads the document
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    Testo->setObjectName(QStringLiteral("Testo"));
    Testo->setReadOnly(true);
    Testo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document is laid out in columns.
    Testo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Trova->setObjectName(QStringLiteral("Trova"));
    Esito->setObjectName(QStringLiteral("Esito"));

    auto *caption = new QLabel(QStringLiteral("&Trova:"), this);
    caption->setBuddy(Trova);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(caption);
    searchRow->addWidget(Trova, 1);
    searchRow->addWidget(Esito);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Testo, 1);
    layout->addLayout(searchRow);

    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        Trova->setFocus();
        Trova->selectAll();
    });
    connect(Trova, &QLineEdit::returnPressed, this, &HelpWindow::FindNext);
    // The width is 84 advances of 'x' in the fixed font: with 8-pixel characters that is 672
    // pixels.
    resize(Testo->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 84, DesignPixels(7800));
}

void HelpWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the search box, not to a default button: the window has none.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    // Every other key gets the dialog's usual handling, so Esc still closes the window.
    QDialog::keyPressEvent(event);
}

void HelpWindow::FindNext()
{
    const QString wanted = Trova->text();
    Esito->clear();
    // An empty search only clears the result label.
    if (wanted.isEmpty())
        return;
    if (Testo->find(wanted))
        return;
    // Going round: the cursor is moved to the start and the search is tried once more from there.
    QTextCursor fromTop = Testo->textCursor();
    fromTop.movePosition(QTextCursor::Start);
    Testo->setTextCursor(fromTop);
    if (!Testo->find(wanted))
        Esito->setText(QStringLiteral("Non trovato"));
}

QStringList HelpFolders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    // The second folder is relative to the executable; cleanPath collapses any ".." in it.
    return {program.path(), QDir::cleanPath(program.filePath(QStringLiteral(TALLYBOX_DATA_FROM_PROGRAM)))};
}

QString FindHelpDocument(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo candidate(QDir(folder), HelpDocumentName);
        if (candidate.isFile())
            return candidate.filePath();
    }
    return QString();
}

void ShowHelp(QWidget *parent, const QStringList &folders)
{
    if (auto *open = parent->findChild<HelpWindow *>()) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    QFile document(FindHelpDocument(folders));
    // An empty name means no folder held the document; that case and a failed open give the same
    // error box.
    if (document.fileName().isEmpty() || !document.open(QIODevice::ReadOnly)) {
        ShowError(parent, QStringLiteral("Errore, impossibile aprire la guida ") + HelpDocumentName + QStringLiteral("..."));
        return;
    }
    auto *window = new HelpWindow(QString::fromUtf8(document.readAll()), parent);
    window->show();
}
