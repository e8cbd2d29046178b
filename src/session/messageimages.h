#pragma once

#include <QList>
#include <QPixmap>

// The small images of the message list, 16 x 16, in this order:
// 0 grey sheet with a paper clip (message with attachment),
// 1 yellow sheet with a paper clip,
// 2 card drawer with a sheet (message without attachment),
// 3 red open hand.
QList<QPixmap> MessageListImages();
