#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The figures one measuring process printed as key=value pairs on standard
// output, or why there are none.
struct ChildFigures {
    bool ok = false;
    QHash<QString, double> values;
    QString error;
    // The steady clock's reading, in ms, just before the process was started.
    double launchedAtMs = 0;
};

// Runs a measuring process to its end, at most timeoutMs, while this
// process's event loop keeps running (a server here may have to accept it).
ChildFigures RunMeasuringProcess(const QString &program, const QStringList &arguments, int timeoutMs);
