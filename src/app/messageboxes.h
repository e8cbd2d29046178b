#pragma once

#include <QString>

class QWidget;

// The program's three kinds of modal box. Titles carry their leading blank.
inline const QString ErrorTitle = QStringLiteral(" Errore");

// Critical icon, one OK button.
void ShowError(QWidget *parent, const QString &text, const QString &title = ErrorTitle);
// The same, with the detail (what the server said, or why) below the text.
void ShowSessionError(QWidget *parent, const QString &text, const QString &detail, const QString &title = ErrorTitle);

// The one box titled " Error": the default account could not be read at start-up.
void ShowStartupReadError(QWidget *parent);

// Every label in the window shows its text as it stands: what a server, a
// message or a file said is never read as markup, and no link in it can
// open. Every box of the program is made so before it shows.
void MakeLabelsPlain(QWidget &window);

// Information icon, Yes and No with No the default; true when the user chose Yes.
bool AskQuestion(QWidget *parent, const QString &text, const QString &title);
