#pragma once

#include <QObject>
#include <QTimer>

#include <poll.h>

#include <memory>
#include <vector>

class QSocketNotifier;

// Keeps GLib's default main context running from Qt's event loop while it
// lives. The program runs Qt on its own event dispatcher, so nothing else
// would deliver what libsecret (under QtKeychain) answers; with Qt on GLib's
// dispatcher it does nothing. GLib is found at run time, as QtKeychain finds
// libsecret, so the build needs no GLib headers.
class GLibContextPump : public QObject {
    Q_OBJECT

public:
    GLibContextPump();
    ~GLibContextPump() override;

private:
    void runReady();
    void prepare();
    void watch(const std::vector<pollfd> &wanted);

    void *context = nullptr; // acquired for as long as the pump lives
    int priority = 0;
    std::vector<pollfd> fds;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    QTimer timer;
};
