#pragma once

#include <QPixmap>

// A closed padlock on a transparent square, drawn large enough to stay
// smooth when its label scales it.
QPixmap PadlockImage();
