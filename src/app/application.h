#pragma once

#include <QApplication>

#include <memory>

// The program's application object, on Qt's own event dispatcher. GLib's
// dispatcher, Qt's default on Linux, wakes itself through a pipe whenever a
// socket notifier is switched on or off, and the socket switches its write
// notifier on and off for every command it sends: four system calls more for
// each message of a check, besides those of the dialogue itself. The
// environment is left as it was, so programs started from here are unaffected.
std::unique_ptr<QApplication> CreateApplication(int &argc, char **argv);
