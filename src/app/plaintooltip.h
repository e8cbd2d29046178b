#pragma once

#include <QString>

// A tooltip that shows text from a server, a message or a file as it
// stands. Qt reads a tooltip as markup whenever its first line looks like
// markup; this one is markup that stands for the text itself, every
// character escaped, its lines and blanks kept.
QString PlainToolTip(const QString &text);
