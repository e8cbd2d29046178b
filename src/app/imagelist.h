#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

// The icons of the message list; an object with no place on the window.
class ImageList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QList<QIcon> ListImages;
};
