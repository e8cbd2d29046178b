#pragma once

#include <QString>

// The name a saved message is offered under: its subject with every
// character that a file system refuses or a shell reads specially (path
// separators, * ? " < > | :) or that shown text replaces (controls, format
// characters and the other invisible ones, session/showntext.h) made "_", no dots
// or blanks at either end (no hidden file, no name ending in a dot), at most
// 100 characters and short enough in bytes that the save's temporary file
// beside it can be named too, never cut inside a character; "messaggio"
// when nothing is left; then ".eml".
QString EmlFileName(const QString &subject);
