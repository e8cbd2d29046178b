#pragma once

#include <QIcon>

// The program's icon in every size the menu entry installs (icons/), so the
// window shows what the desktop's menu shows.
QIcon TallyboxIcon();
