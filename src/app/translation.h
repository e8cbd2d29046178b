#pragma once

class QCoreApplication;

// Loads Qt's own Italian texts so that standard buttons read "Sì", "No", "Annulla".
void InstallItalianTranslation(QCoreApplication &app);
