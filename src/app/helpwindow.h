#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The help document, tallybox.hlp, in a window of its own: plain text is
// all it is, and the desktop would hand a *.hlp file to Windows Help or to
// nothing at all. Esc closes it; Ctrl+F goes to the search box, where Enter
// finds the next place, going round at the end.
class HelpWindow : public QDialog {
    Q_OBJECT

public:
    HelpWindow(const QString &document, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FindNext();

    QPlainTextEdit *Testo;
    QLineEdit *Trova;
    QLabel *Esito;
};

inline const QString HelpDocumentName = QStringLiteral("tallybox.hlp");

// Where the help document may be: beside the executable (the build folder, a
// portable copy), then the installed data folder.
QStringList HelpFolders();

// The first of folders that holds the help document; empty when none does.
QString FindHelpDocument(const QStringList &folders);

// Shows the help window of parent, raising the open one; an absent or
// unreadable document gets an error box instead.
void ShowHelp(QWidget *parent, const QStringList &folders = HelpFolders());
