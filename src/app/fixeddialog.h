#pragma once

#include <QRect>
#include <QString>

class QDialog;

// A dialog whose frame keeps its size: a caption and a close box, no minimise
// or maximise, placed and sized by its client area in pixels.
void MakeFixedDialog(QDialog &dialog, const QString &caption, const QRect &client);
