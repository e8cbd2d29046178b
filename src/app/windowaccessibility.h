#pragma once

class FMain;

// The main window as screen readers find it: every control with an Italian
// name (the lights with their step, lit or not in their description), and
// the hidden controls that only hold the session's data (Ricezione, the
// header fields, ListaMessaggi) left out of the tree altogether.
void MakeWindowAccessible(FMain &window);
