#pragma once

#include <QList>
#include <QString>

class QLineEdit;
class QWidget;

struct RequiredBox {
    QLineEdit *box;
    QString message;
};

// Goes through the boxes in order; the first one that holds nothing but
// spaces gets an error box with its message and then the focus. True when
// every box holds something.
bool CheckRequiredBoxes(QWidget *parent, const QList<RequiredBox> &boxes);
