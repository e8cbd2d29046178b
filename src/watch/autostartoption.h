#pragma once

class QAction;
class QMenu;
class QWidget;

// "A&vvia all'accesso" in the window's "&Opzioni" menu: ticked while the
// autostart entry stands (read again each time the menu opens); ticking writes
// it for this program, unticking removes it; a failure gets a box over window.
void ConnectAutostartOption(QMenu &options, QAction &entry, QWidget &window);
