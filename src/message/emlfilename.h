#pragma once

#include <QString>

// The name a saved message is offered under: its subject with every
// character that a file system refuses or a shell reads specially (path
// separators, controls, * ? " < > | :) made "_", no dots or blanks at either
// end (no hidden file, no name ending in a dot), at most 100 characters,
// "messaggio" when nothing is left; then ".eml".
QString EmlFileName(const QString &subject);
