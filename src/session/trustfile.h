#pragma once

#include <QString>

// What the trust file (certificati.txt) holds for a server besides a
// certificate's fingerprint: the user's consent to send its password in clear.
// No fingerprint looks like it.
inline const QString ClearTextConsentMark = QStringLiteral("IN-CHIARO");

inline const QString TrustFileNotWrittenMessage = QStringLiteral("Errore di scrittura del file dei certificati...");
