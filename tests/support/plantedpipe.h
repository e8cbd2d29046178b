#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A named pipe put where a program file belongs. Opening it to read in the
// ordinary way waits for a writer for ever. A watcher looks now and then for
// a reader so stuck and lets it through (it opens the pipe to write and closes
// it at once: the reader sees an empty file), so that the test fails instead
// of hanging.
class PlantedPipe {
public:
    explicit PlantedPipe(const QString &path);
    ~PlantedPipe();

    bool planted() const { return m_planted; }
    // Whether a reader was found waiting on the pipe.
    bool releasedAReader() const { return m_released; }
    // Still a pipe, as planted.
    bool standing() const;

private:
    void Watch();

    QByteArray m_path;
    bool m_planted = false;
    std::atomic_bool m_released = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_watcher;
};
